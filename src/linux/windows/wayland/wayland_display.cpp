#include "linux/windows/wayland/wayland_display.h"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <string>

#include "linux/procfs/open_descriptors.h"
#include "linux/windows/source_limits.h"

namespace sonarel::wayland {

namespace {

void syncDone(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }

const wl_callback_listener syncListener = {syncDone};

}  // namespace

std::optional<std::string> waylandSocketPath(std::optional<std::string> display,
                                             std::optional<std::string> runtimeDir) {
    std::string name = display && !display->empty() ? *display : "wayland-0";
    if (name.front() == '/') return name;
    if (!runtimeDir || runtimeDir->empty()) return std::nullopt;
    return *runtimeDir + "/" + name;
}

std::unique_ptr<WaylandDisplay> WaylandDisplay::connect(const std::string& socketPath,
                                                        posix::Deadline deadline) {
    const std::optional<int> before = procfs::countOpenDescriptors();
    posix::OwnedFd fd = posix::connectLocalSocket(socketPath, deadline);
    if (!fd) return nullptr;
    // The display owns the descriptor from here on, also when it fails.
    wl_display* display = wl_display_connect_to_fd(fd.release());
    if (!display) return nullptr;
    return std::unique_ptr<WaylandDisplay>(new WaylandDisplay(display, before));
}

WaylandDisplay::~WaylandDisplay() { wl_display_disconnect(display_); }

bool WaylandDisplay::roundtrip(posix::Deadline deadline, const LimitCheck& withinLimits) {
    bool done = false;
    wl_callback* callback = wl_display_sync(display_);
    if (!callback) return false;
    wl_callback_add_listener(callback, &syncListener, &done);
    bool answered = dispatchUntil(done, deadline, withinLimits);
    wl_callback_destroy(callback);
    return answered;
}

// The connection's own socket, and a transient descriptor of another thread
// now and then, are within the budget.
bool WaylandDisplay::descriptorsWithinBudget() {
    if (!descriptorsBefore_) return true;
    const std::optional<int> now = procfs::countOpenDescriptors();
    if (!now || *now - *descriptorsBefore_ <= windows::maxWaylandDescriptors) return true;
    overLimit_ = "more than " + std::to_string(windows::maxWaylandDescriptors) + " descriptors received";
    return false;
}

// The steps of wl_display_roundtrip, with a poll that ends at the deadline
// in place of its blocking read.
bool WaylandDisplay::dispatchUntil(const bool& done, posix::Deadline deadline,
                                   const LimitCheck& withinLimits) {
    const int fd = wl_display_get_fd(display_);
    while (true) {
        if (wl_display_dispatch_pending(display_) < 0) return false;
        if (withinLimits) {
            overLimit_ = withinLimits();
            if (overLimit_) return false;
        }
        if (done) return true;
        while (wl_display_flush(display_) < 0) {
            if (errno != EAGAIN || !posix::waitReady(fd, POLLOUT, deadline)) return false;
        }
        if (wl_display_prepare_read(display_) != 0) continue;
        if (!posix::waitReady(fd, POLLIN, deadline)) {
            wl_display_cancel_read(display_);
            return false;
        }
        if (wl_display_read_events(display_) < 0) return false;
        if (!descriptorsWithinBudget()) return false;
    }
}

}  // namespace sonarel::wayland
