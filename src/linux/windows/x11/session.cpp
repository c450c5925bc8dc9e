#include "linux/windows/x11/session.h"

#include <utility>

#include "linux/windows/x11/client_windows.h"
#include "linux/windows/x11/connection.h"
#include "linux/windows/x11/window_entries.h"

namespace sonarel::x11 {

XSession::XSession(std::string procRoot) : procRoot_(std::move(procRoot)) {}

XSession::~XSession() = default;

std::optional<std::vector<WindowEntry>> XSession::list() {
    if (connection_ && connection_->broken()) connection_.reset();
    if (!connection_) {
        connection_ = X11Connection::connect();
        if (!connection_) return std::nullopt;
        if (!connection_->initialise()) {
            connection_.reset();
            return std::nullopt;
        }
    }

    connection_->discardEvents();
    auto entries = describeWindows(*connection_, clientWindows(*connection_), procRoot_);
    // A connection that broke on the way gave partial answers: none of them count.
    if (connection_->broken()) {
        connection_.reset();
        return std::nullopt;
    }
    return entries;
}

}  // namespace sonarel::x11
