#include "linux/windows/wayland/wayland_display.h"

#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "linux/procfs/open_descriptors.h"
#include "linux/windows/source_limits.h"
#include "posix/local_socket.h"

namespace sonarel::wayland {

std::optional<std::string> waylandSocketPath(std::optional<std::string> display,
                                             std::optional<std::string> runtimeDir) {
    std::string name = display && !display->empty() ? *display : "wayland-0";
    if (name.front() == '/') return name;
    if (!runtimeDir || runtimeDir->empty()) return std::nullopt;
    return *runtimeDir + "/" + name;
}

std::unique_ptr<WaylandDisplay> WaylandDisplay::connect(const std::string& socketPath) {
    const std::optional<int> before = procfs::countOpenDescriptors();
    // A deadline of now: a connection the compositor does not take at once
    // is given up, and tried again at a later listing.
    posix::OwnedFd fd = posix::connectLocalSocket(socketPath, std::chrono::steady_clock::now());
    if (!fd) return nullptr;
    // The display owns the descriptor from here on, also when it fails.
    wl_display* display = wl_display_connect_to_fd(fd.release());
    if (!display) return nullptr;
    return std::unique_ptr<WaylandDisplay>(new WaylandDisplay(display, before));
}

WaylandDisplay::~WaylandDisplay() { wl_display_disconnect(display_); }

int WaylandDisplay::fd() const { return wl_display_get_fd(display_); }

WaylandDisplay::Flushed WaylandDisplay::flush() {
    if (wl_display_flush(display_) >= 0) return Flushed::all;
    return errno == EAGAIN ? Flushed::blocked : Flushed::failed;
}

// The connection's own socket, and a transient descriptor of another thread
// now and then, are within the budget.
bool WaylandDisplay::descriptorsWithinBudget(int ownDescriptors) {
    if (!descriptorsBefore_) return true;
    const std::optional<int> now = procfs::countOpenDescriptors();
    if (!now || *now - *descriptorsBefore_ - ownDescriptors <= windows::maxWaylandDescriptors) return true;
    overLimit_ = "more than " + std::to_string(windows::maxWaylandDescriptors) + " descriptors received";
    return false;
}

bool WaylandDisplay::readAndDispatch(int ownDescriptors) {
    // Events already queued must be dispatched before the library reads more.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) return false;
    }
    // The library reads without waiting: with nothing to read, this reads nothing.
    if (wl_display_read_events(display_) < 0) return false;
    if (!descriptorsWithinBudget(ownDescriptors)) return false;
    return dispatchPending();
}

bool WaylandDisplay::dispatchPending() { return wl_display_dispatch_pending(display_) >= 0; }

}  // namespace sonarel::wayland
