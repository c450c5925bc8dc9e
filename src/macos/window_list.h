#pragma once

#include "platform/window_list.h"

namespace sonarel::macos {

// The window server's list (CoreGraphics window list services): every window
// of the logged-in user's session, on screen or not, except desktop elements.
// Without the Screen Recording permission the list leaves out window names.
class WindowServerList : public WindowList {
public:
    std::optional<std::vector<WindowEntry>> listWindows() override;
};

}  // namespace sonarel::macos
