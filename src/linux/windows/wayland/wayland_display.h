#pragma once

#include <memory>
#include <optional>
#include <string>

struct wl_display;

namespace sonarel::wayland {

// Where the compositor listens, as Wayland clients find it: WAYLAND_DISPLAY
// (default "wayland-0"), taken as it is when absolute, else under
// XDG_RUNTIME_DIR; nullopt when a relative name has no runtime folder.
std::optional<std::string> waylandSocketPath(std::optional<std::string> display,
                                             std::optional<std::string> runtimeDir);

// One client connection to a compositor, driven by an event loop: nothing
// here waits for the compositor. Descriptors that the compositor sends stay
// open in libwayland's buffer until the connection closes, whatever event
// carried them: reading fails once the process holds more than
// maxWaylandDescriptors above what it held when the connection was made.
class WaylandDisplay {
public:
    // nullptr when nobody accepts the connection at `socketPath` at once (a
    // compositor whose backlog is full included).
    static std::unique_ptr<WaylandDisplay> connect(const std::string& socketPath);

    ~WaylandDisplay();
    WaylandDisplay(const WaylandDisplay&) = delete;
    WaylandDisplay& operator=(const WaylandDisplay&) = delete;

    wl_display* get() const { return display_; }
    int fd() const;

    enum class Flushed { all, blocked, failed };
    // Sends the requests made so far, as far as the socket takes them now;
    // `blocked` leaves the rest for when it is writable.
    Flushed flush();

    // Reads what the compositor has sent so far and dispatches it to the
    // listeners. false when the connection failed or a bound was broken
    // (then overLimit() says which); the connection is then of no further
    // use. `ownDescriptors` are the caller's own descriptors opened since
    // the connection was made, which are not the compositor's.
    bool readAndDispatch(int ownDescriptors);

    // Dispatches what is already read (events queued by requests' replies).
    bool dispatchPending();

    std::optional<std::string> overLimit() const { return overLimit_; }

private:
    WaylandDisplay(wl_display* display, std::optional<int> descriptorsBefore)
        : display_(display), descriptorsBefore_(descriptorsBefore) {}
    bool descriptorsWithinBudget(int ownDescriptors);

    wl_display* display_;
    std::optional<int> descriptorsBefore_;
    std::optional<std::string> overLimit_;
};

}  // namespace sonarel::wayland
