#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_list.h"

namespace sonarel::x11 {

class X11Connection;

// The connection to the X server as the listing thread keeps it. Another
// thread may cut it: its socket is shut down, so that every wait of the
// listing thread on a server that stopped answering ends with an error.
class XSession {
public:
    explicit XSession(std::string procRoot);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // On the listing thread only: connects when there is no connection (a
    // broken one is dropped first) and lists the windows; nullopt when the
    // server cannot be reached or the connection broke on the way.
    std::optional<std::vector<WindowEntry>> list();

    // From any thread.
    void cut();

private:
    void drop();

    const std::string procRoot_;
    std::unique_ptr<X11Connection> connection_;
    std::mutex socketMutex_;
    int socket_ = -1;  // the connection's socket while it is open
};

}  // namespace sonarel::x11
