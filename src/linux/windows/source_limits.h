#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace sonarel::windows {

// The bounds every window source keeps, whatever its peer does. A window
// source is outside input: any process of the user can stand in for a
// compositor, so time, memory and descriptors are all bounded here, once for
// every source.

// How long a listing waits for one source, connecting and parsing included.
// A healthy source answers in a few milliseconds, a busy machine in a few
// tens; 250 ms stays under half the default polling interval (500 ms), so
// even the one report that meets a freshly frozen source keeps its rhythm.
inline constexpr std::chrono::milliseconds sourceDeadline{250};

// How soon a source that broke a bound below is asked again.
inline constexpr std::chrono::seconds overLimitRetryDelay{10};

// The windows one source may contribute to a listing. A real desktop has a
// few dozen and an event carries at most 48; more than this is a flood, and
// the listing is refused as over a limit.
inline constexpr std::size_t maxWindowsPerSource = 1024;

// The largest reply taken from a compositor's IPC socket. sway's GET_TREE
// with 200 windows is 337,568 bytes (headless sway 1.7, one client with 200
// windows, `swaymsg -t get_tree -r | wc -c`); this allows three times that.
inline constexpr std::size_t maxIpcReplyBytes = 1024 * 1024;

// The JSON of a reply may nest this deep and hold this many values; that
// same tree nests 8 deep and holds 9,813 values. Parsing stops past either,
// before any document is built.
inline constexpr std::size_t maxJsonDepth = 64;
inline constexpr std::size_t maxJsonValues = 100'000;

// Toplevels kept from a Wayland compositor's toplevel list; past it the
// connection is dropped and the source is over a limit.
inline constexpr std::size_t maxToplevels = maxWindowsPerSource;

// Descriptors a Wayland connection may add to the process while it is open.
// The toplevel protocol carries none; a peer can still send descriptors with
// any event, and libwayland keeps them until the connection closes.
inline constexpr int maxWaylandDescriptors = 16;

// How long the owners of a listing's windows may be looked for among the
// processes (the /proc reads of owner inference); past it the windows are
// listed without owners.
inline constexpr std::chrono::milliseconds ownerInferenceBudget{100};

// Thrown by a source's listWindows when its peer sent more than a bound above
// allows. The guard (see guarded_window_source.h) says so once and asks the
// source again only after overLimitRetryDelay.
class OverLimit : public std::runtime_error {
public:
    explicit OverLimit(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace sonarel::windows
