#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "posix/local_socket.h"

struct wl_display;

namespace sonarel::wayland {

// Where the compositor listens, as Wayland clients find it: WAYLAND_DISPLAY
// (default "wayland-0"), taken as it is when absolute, else under
// XDG_RUNTIME_DIR; nullopt when a relative name has no runtime folder.
std::optional<std::string> waylandSocketPath(std::optional<std::string> display,
                                             std::optional<std::string> runtimeDir);

// Says which bound the connection's state broke, if any; asked after every
// batch of events a roundtrip dispatches.
using LimitCheck = std::function<std::optional<std::string>()>;

// One client connection to a compositor that is never waited on past a
// deadline. Descriptors that the compositor sends stay open in libwayland's
// buffer until the connection closes, whatever event carried them: a
// roundtrip fails once the process holds more than maxWaylandDescriptors
// above what it held when the connection was made.
class WaylandDisplay {
public:
    // nullptr when nobody listens at `socketPath` or the connection is not
    // made before `deadline`.
    static std::unique_ptr<WaylandDisplay> connect(const std::string& socketPath, posix::Deadline deadline);

    ~WaylandDisplay();
    WaylandDisplay(const WaylandDisplay&) = delete;
    WaylandDisplay& operator=(const WaylandDisplay&) = delete;

    wl_display* get() const { return display_; }

    // Sends every request made so far and dispatches events until the
    // compositor has answered them all. false when the connection failed, a
    // bound was broken (then overLimit() says which) or `deadline` passed
    // first; the connection is then of no further use.
    bool roundtrip(posix::Deadline deadline, const LimitCheck& withinLimits = {});

    std::optional<std::string> overLimit() const { return overLimit_; }

private:
    WaylandDisplay(wl_display* display, std::optional<int> descriptorsBefore)
        : display_(display), descriptorsBefore_(descriptorsBefore) {}
    bool dispatchUntil(const bool& done, posix::Deadline deadline, const LimitCheck& withinLimits);
    bool descriptorsWithinBudget();

    wl_display* display_;
    std::optional<int> descriptorsBefore_;
    std::optional<std::string> overLimit_;
};

}  // namespace sonarel::wayland
