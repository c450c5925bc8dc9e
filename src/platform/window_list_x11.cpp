#include "platform/window_list_x11.h"

#include <utility>

#include "platform/x11_client_windows.h"
#include "platform/x11_connection.h"
#include "platform/x11_window_entries.h"

namespace sonarel {

X11WindowList::X11WindowList(std::string procRoot) : procRoot_(std::move(procRoot)) {}

X11WindowList::~X11WindowList() = default;

std::optional<std::vector<WindowEntry>> X11WindowList::listWindows() {
    if (connection_ && connection_->broken()) connection_.reset();
    if (!connection_) connection_ = X11Connection::open();
    if (!connection_) return std::nullopt;

    connection_->discardEvents();
    auto entries = describeWindows(*connection_, clientWindows(*connection_), procRoot_);
    // A connection that broke on the way gave partial answers: none of them count.
    if (connection_->broken()) {
        connection_.reset();
        return std::nullopt;
    }
    return entries;
}

}  // namespace sonarel
