#include "linux/windows/x11/window_list.h"

#include <cstdlib>
#include <utility>

#include "linux/windows/x11/session.h"

namespace sonarel::x11 {

X11WindowList::X11WindowList(std::string procRoot)
    : session_(std::make_unique<XSession>(std::move(procRoot))) {}

X11WindowList::~X11WindowList() = default;

std::optional<std::vector<WindowEntry>> X11WindowList::listWindows() { return session_->list(); }

bool X11WindowList::plainlyAbsent() const {
    const char* display = std::getenv("DISPLAY");  // NOLINT(concurrency-mt-unsafe): the helper never sets it
    return !session_->connected() && (display == nullptr || *display == '\0');
}

}  // namespace sonarel::x11
