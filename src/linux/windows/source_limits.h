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

// How long a one-shot listing (the start-up probe, --once) waits for the
// sources' lists, connecting and parsing included, and how long a question
// may stay unanswered before its desktop counts as not answering. A healthy
// source answers in a few milliseconds, a busy machine in a few tens; 250 ms
// stays under half the default polling interval (500 ms).
inline constexpr std::chrono::milliseconds sourceDeadline{250};

// While following, how long a listing waits for the X server to confirm
// that every event it sent has come in (one round trip), so that the list is
// no older than the desktop's last event. A server already known not to
// answer is not waited on.
inline constexpr std::chrono::milliseconds listingSyncWait{50};

// While following, a desktop not heard from for this long is asked, when a
// listing comes, whether it still answers, so that a frozen one is noticed
// while its last list stands. Under the default polling interval, so a
// call's reports keep the check going, while an idle helper asks nothing.
inline constexpr std::chrono::milliseconds answerCheckAge{250};

// Listings closer together than this are a call's reports (every fastMs
// while the fast window is open): only then is a quiet desktop asked whether
// it still answers. An idle helper's heartbeats (every 10 s) ask a quiet
// desktop nothing, so it costs them no wakeups.
inline constexpr std::chrono::milliseconds quickListingGap{5000};

// How soon a source whose connection or subscription failed tries again,
// while following; a listing that finds it gone also tries again.
inline constexpr std::chrono::seconds reconnectDelay{2};

// How soon a source that broke a bound below is asked again.
inline constexpr std::chrono::seconds overLimitRetryDelay{10};

// The windows one source may contribute to a listing. A real desktop has a
// few dozen and an event carries at most 48; more than this is a flood, and
// the listing is refused as over a limit.
inline constexpr std::size_t maxWindowsPerSource = 1024;

// Requests the X server's source has out unanswered at once; the rest wait
// in the helper. Each is at most 40 bytes with the event mask sent before
// it, so what a server that stopped reading leaves in the socket stays far
// under its buffer (over 200 KiB), and writing to it never blocks the loop.
inline constexpr std::size_t maxRequestsOut = 256;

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

// How soon a Wayland display that offered no toplevel list is asked again:
// most such displays are desktops with sources of their own (GNOME, KDE).
inline constexpr std::chrono::seconds noToplevelListRetryDelay{10};

// How long the owners of a listing's windows may be looked for among the
// processes (the /proc reads of owner inference); past it the windows are
// listed without owners.
inline constexpr std::chrono::milliseconds ownerInferenceBudget{100};

// The largest message taken from the session bus: a window list of at most
// maxIpcReplyBytes of JSON, with room for its header and the push's secret.
// sd-bus reads each message whole before anyone sees it (up to 128 MiB), so
// the connection is dropped as soon as a message declares more than this,
// before its body is read.
inline constexpr std::size_t maxBusMessageBytes = maxIpcReplyBytes + 64 * 1024;

// The bus's answer to a client's authentication is one line of 37 bytes
// ("OK " and the bus's id); more lines, or longer, are no bus.
inline constexpr std::size_t maxBusAuthLineBytes = 512;
inline constexpr std::size_t maxBusAuthLines = 4;

// How long the bus connection reads and handles messages on one turn of the
// event loop before letting the other sources have theirs; it goes on at
// the next turn.
inline constexpr std::chrono::milliseconds busDrainBudget{5};

// A bus connection not registered (Hello answered), or a call not answered,
// within this long is given up. A desktop answers in a millisecond or two;
// a frozen one is noticed by the listings sooner (sourceDeadline), so this
// only bounds what is kept waiting, and how soon a lost call is sent again.
inline constexpr std::chrono::milliseconds busCallTimeout{1000};

// Inferred owners whose exit is watched (one pidfd each), so that an owner
// is kept between changes of the toplevels only while it runs. A desktop
// runs a few dozen applications; owners past this are inferred again at
// every change instead of kept.
inline constexpr std::size_t maxWatchedOwners = 64;

// Thrown by a parser of a desktop's answer when it holds more than a bound
// above allows; the source then gives no list (LiveCopy::brokeBound) and asks
// again only after overLimitRetryDelay.
class OverLimit : public std::runtime_error {
public:
    explicit OverLimit(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace sonarel::windows
