#include "linux/x11/session.h"

#include <sys/socket.h>

#include <utility>

#include "linux/x11/client_windows.h"
#include "linux/x11/connection.h"
#include "linux/x11/window_entries.h"

namespace sonarel::x11 {

XSession::XSession(std::string procRoot) : procRoot_(std::move(procRoot)) {}

XSession::~XSession() { drop(); }

std::optional<std::vector<WindowEntry>> XSession::list() {
    if (connection_ && connection_->broken()) drop();
    if (!connection_) {
        auto fresh = X11Connection::connect();
        if (!fresh) return std::nullopt;
        {
            std::lock_guard lock(socketMutex_);
            socket_ = fresh->socket();
        }
        connection_ = std::move(fresh);
        if (!connection_->initialise()) {
            drop();
            return std::nullopt;
        }
    }

    connection_->discardEvents();
    auto entries = describeWindows(*connection_, clientWindows(*connection_), procRoot_);
    // A connection that broke on the way gave partial answers: none of them count.
    if (connection_->broken()) {
        drop();
        return std::nullopt;
    }
    return entries;
}

void XSession::cut() {
    std::lock_guard lock(socketMutex_);
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

void XSession::drop() {
    {
        // Forgotten before it is closed, so a cut never reaches a reused number.
        std::lock_guard lock(socketMutex_);
        socket_ = -1;
    }
    connection_.reset();
}

}  // namespace sonarel::x11
