#include "linux/x11/window_list.h"

#include <utility>

#include "linux/x11/session.h"

namespace sonarel::x11 {

X11WindowList::X11WindowList(std::string procRoot)
    : session_(std::make_unique<XSession>(std::move(procRoot))) {}

X11WindowList::~X11WindowList() = default;

std::optional<std::vector<WindowEntry>> X11WindowList::listWindows() { return session_->list(); }

}  // namespace sonarel::x11
