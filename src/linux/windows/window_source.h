#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_list.h"

namespace sonarel::windows {

using Clock = std::chrono::steady_clock;

// Receives one diagnostic message (without the "[Sonarel] " prefix).
using Diagnostic = std::function<void(std::string_view message)>;

// What one source gives a listing.
struct Reading {
    // The desktop's windows in its own order; nullopt when the source has
    // none to give: the desktop is not there, went away, refused the helper,
    // or has not listed its windows yet.
    std::optional<std::vector<WindowEntry>> windows;
    // Why the desktop is taken to be frozen: it has left a question
    // unanswered for longer than sourceDeadline. `windows` is then its last
    // list, which stands while nothing can have changed it. Empty otherwise.
    std::string notAnswering;
    // The bound (source_limits.h) the desktop's last answer broke; `windows`
    // is then nullopt, and the source asks again after overLimitRetryDelay.
    std::string overLimit;
    // What keeps a desktop the source recognises from listing (the desktop
    // runs without the helper's extension, say), for the "windows:"
    // diagnostic; empty otherwise.
    std::string missing;
};

// One way of learning a desktop's windows: the X server, a compositor's
// IPC, a Wayland protocol, the helper's piece in GNOME Shell or KWin. Every
// source does its talking on the shared event loop (event_loop.h); the
// listing thread only starts work there and reads what it has found, so a
// stuck desktop never holds a listing up for long.
class WindowSource {
public:
    virtual ~WindowSource() = default;

    // How diagnostics name the source, e.g. "sway IPC".
    virtual std::string_view name() const = 0;

    // For a one-shot listing (the start-up probe, --once): starts taking one
    // whole list from the desktop, subscribing to nothing. The next read()
    // waits for it.
    virtual void askForList() = 0;

    // Monitoring, from now on: keeps a live copy of the desktop's windows,
    // from one whole list and then the desktop's own change events, and
    // picks the desktop up whenever it appears. Called once.
    virtual void followDesktop() = 0;

    // What the source knows now. After askForList(), waits until that list
    // has come or `deadline` has passed. While following, gives the live
    // copy without waiting on the desktop (the X server's source first takes
    // in the events sent so far, for at most listingSyncWait).
    virtual Reading read(Clock::time_point deadline) = 0;

    // As the process ends: takes back what the source set up in the desktop
    // (a script it loaded, a subscription), waiting at most about 250 ms.
    virtual void leaveDesktop() {}
};

}  // namespace sonarel::windows
