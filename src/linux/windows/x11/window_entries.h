#pragma once

#include <xcb/xcb.h>

#include <string>
#include <vector>

#include "linux/windows/x11/client_windows.h"
#include "platform/window_list.h"

namespace sonarel::x11 {

class X11Connection;

// One entry per window that still exists, can be seen and is not a desktop
// window, in the order given. An InputOnly window cannot be seen; nor can a
// window no manager took in while it is unmapped (a toolkit's selection
// owner, a group leader, a window its client withdrew). Every request goes
// out before the first reply is read.
std::vector<WindowEntry> describeWindows(X11Connection& connection, const std::vector<ClientWindow>& windows,
                                         const std::string& procRoot);

}  // namespace sonarel::x11
