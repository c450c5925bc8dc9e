#pragma once

#include <xcb/xcb.h>

#include <vector>

namespace sonarel::x11 {

class X11Connection;

// A window of an application, and whether a window manager has taken it in:
// it is on the manager's client list, or it carries WM_STATE. A window no
// manager took in is one the user sees only while it is mapped.
struct ClientWindow {
    xcb_window_t window = 0;
    bool managed = false;
};

// The windows of the applications: the window manager's _NET_CLIENT_LIST
// when a live EWMH manager keeps one, else every top-level window, or, under
// a reparenting manager, the child of its frame that carries WM_STATE.
// Throws windows::OverLimit, before a window is asked anything, when the
// list or the top-level windows to look into number more than
// windows::maxWindowsPerSource.
std::vector<ClientWindow> clientWindows(X11Connection& connection);

}  // namespace sonarel::x11
