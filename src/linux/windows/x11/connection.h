#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "linux/windows/x11/desktop_model.h"
#include "linux/windows/x11/properties.h"

namespace sonarel::x11 {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// A reply or error that xcb allocated for the caller.
template <class T>
using XcbReply = std::unique_ptr<T, FreeReply>;

// One connection to the X server named by DISPLAY, with what the window
// list needs to know about it.
class X11Connection {
public:
    // Connects to the server without asking it anything yet; nullptr when
    // there is no display or the server cannot be reached. Blocks while a
    // server that accepted the connection does not answer its setup.
    static std::unique_ptr<X11Connection> connect();

    // Learns the root window, the atoms and the X-Resource version: one
    // round trip, blocking like connect(). False when the server does not
    // answer them all.
    bool initialise();

    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return root_; }
    const X11Atoms& atoms() const { return atoms_; }
    // The server answers X-Resource client-id queries (version 1.2 or later).
    bool hasClientIds() const { return hasClientIds_; }
    bool broken() const { return xcb_connection_has_error(connection_) != 0; }
    int socket() const { return xcb_get_file_descriptor(connection_); }

private:
    X11Connection(xcb_connection_t* connection, int screenNumber)
        : connection_(connection), screenNumber_(screenNumber) {}

    xcb_connection_t* connection_;
    int screenNumber_;
    xcb_window_t root_ = 0;
    X11Atoms atoms_;
    bool hasClientIds_ = false;
};

// The property's type, format and value bytes; an empty view for no reply.
PropertyView viewOf(const xcb_get_property_reply_t* reply);

}  // namespace sonarel::x11
