#include "platform/window_list_x11.h"

namespace sonarel {

// Placeholder until the X11 reader lands: no window list.
X11WindowList::X11WindowList() = default;
X11WindowList::~X11WindowList() = default;

std::optional<std::vector<WindowEntry>> X11WindowList::listWindows() { return std::nullopt; }

}  // namespace sonarel
