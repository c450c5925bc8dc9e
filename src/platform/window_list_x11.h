#pragma once

#include "platform/window_list.h"

namespace sonarel {

// The window list of the X server named by DISPLAY, over xcb.
class X11WindowList : public WindowList {
public:
    X11WindowList();
    ~X11WindowList() override;

    std::optional<std::vector<WindowEntry>> listWindows() override;
};

}  // namespace sonarel
