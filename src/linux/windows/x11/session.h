#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_list.h"

namespace sonarel::x11 {

class X11Connection;

// The connection to the X server, kept between listings.
class XSession {
public:
    explicit XSession(std::string procRoot);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Connects when there is no connection (a broken one is dropped first)
    // and lists the windows; nullopt when the server cannot be reached or
    // the connection broke on the way.
    std::optional<std::vector<WindowEntry>> list();

    // A connection is held (it may have broken since).
    bool connected() const { return connection_ != nullptr; }

private:
    const std::string procRoot_;
    std::unique_ptr<X11Connection> connection_;
};

}  // namespace sonarel::x11
