#include "linux/windows/x11/client_windows.h"

#include <cstdint>
#include <optional>
#include <string>

#include "linux/windows/source_limits.h"
#include "linux/windows/x11/connection.h"

namespace sonarel::x11 {
namespace {

using windows::maxWindowsPerSource;

// Refused before any window is asked anything: the bound holds for what is
// read, not only for what is listed.
[[noreturn]] void tooManyWindows() {
    throw windows::OverLimit("more than " + std::to_string(maxWindowsPerSource) + " windows");
}

std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_query_tree_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(c, cookie, &error));
    std::free(error);
    if (!reply) return {};
    const xcb_window_t* first = xcb_query_tree_children(reply.get());
    return {first, first + xcb_query_tree_children_length(reply.get())};
}

xcb_get_property_cookie_t requestWmState(xcb_connection_t* c, const X11Atoms& atoms, xcb_window_t window) {
    // Only whether it exists matters, so no value is asked for.
    return xcb_get_property(c, 0, window, atoms.wmState, atoms.wmState, 0, 0);
}

bool hasWmState(xcb_connection_t* c, const X11Atoms& atoms, xcb_get_property_cookie_t cookie) {
    auto reply = propertyReply(c, cookie);
    return reply && reply->type == atoms.wmState;
}

// A manager is live when the window named on the root names itself too; a
// manager that died leaves a stale list behind.
bool liveManager(xcb_connection_t* c, const X11Atoms& atoms, std::optional<std::uint32_t> check) {
    if (!check) return false;
    auto reply =
        propertyReply(c, xcb_get_property(c, 0, *check, atoms.netSupportingWmCheck, XCB_ATOM_WINDOW, 0, 1));
    return readSingle32(viewOf(reply.get()), XCB_ATOM_WINDOW) == check;
}

// The manager's list, read one item past the bound so that a longer one is known.
std::optional<std::vector<ClientWindow>> managedList(const xcb_get_property_reply_t* reply) {
    auto items = readItems32(viewOf(reply), XCB_ATOM_WINDOW);
    if (!items) return std::nullopt;
    if (items->size() > maxWindowsPerSource) tooManyWindows();
    std::vector<ClientWindow> clients;
    clients.reserve(items->size());
    for (std::uint32_t window : *items) clients.push_back({window, true});
    return clients;
}

std::vector<ClientWindow> topLevelClients(xcb_connection_t* c, const X11Atoms& atoms,
                                          const std::vector<xcb_window_t>& topLevels) {
    if (topLevels.size() > maxWindowsPerSource) tooManyWindows();
    struct TopLevel {
        xcb_get_property_cookie_t state;
        xcb_query_tree_cookie_t tree;
    };
    std::vector<TopLevel> pending;
    pending.reserve(topLevels.size());
    for (xcb_window_t window : topLevels) {
        pending.push_back({requestWmState(c, atoms, window), xcb_query_tree(c, window)});
    }

    std::vector<ClientWindow> clients;
    clients.reserve(topLevels.size());
    // A frame of a reparenting manager has no WM_STATE; its client child has.
    struct Frame {
        std::size_t index;
        std::vector<xcb_window_t> children;
        std::vector<xcb_get_property_cookie_t> states;
    };
    std::vector<Frame> frames;
    std::size_t frameChildren = 0;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const bool isClient = hasWmState(c, atoms, pending[i].state);
        clients.push_back({topLevels[i], isClient});
        auto kids = children(c, pending[i].tree);
        if (isClient || kids.empty()) continue;
        frameChildren += kids.size();
        frames.push_back({i, std::move(kids), {}});
    }
    // Every reply is read before this, so none is left waiting in the connection.
    if (frameChildren > maxWindowsPerSource) tooManyWindows();

    for (Frame& frame : frames) {
        for (xcb_window_t child : frame.children) frame.states.push_back(requestWmState(c, atoms, child));
    }
    for (Frame& frame : frames) {
        bool found = false;
        for (std::size_t k = 0; k < frame.children.size(); ++k) {
            if (hasWmState(c, atoms, frame.states[k]) && !found) {
                clients[frame.index] = {frame.children[k], true};
                found = true;
            }
        }
    }
    return clients;
}

}  // namespace

std::vector<ClientWindow> clientWindows(X11Connection& connection) {
    xcb_connection_t* c = connection.get();
    const X11Atoms& atoms = connection.atoms();
    const xcb_window_t root = connection.root();

    const auto checkCookie = xcb_get_property(c, 0, root, atoms.netSupportingWmCheck, XCB_ATOM_WINDOW, 0, 1);
    const auto listCookie =
        xcb_get_property(c, 0, root, atoms.netClientList, XCB_ATOM_WINDOW, 0, maxWindowsPerSource + 1);
    const auto treeCookie = xcb_query_tree(c, root);

    auto checkReply = propertyReply(c, checkCookie);
    auto listReply = propertyReply(c, listCookie);
    auto topLevels = children(c, treeCookie);

    if (liveManager(c, atoms, readSingle32(viewOf(checkReply.get()), XCB_ATOM_WINDOW))) {
        if (auto list = managedList(listReply.get())) return std::move(*list);
    }
    return topLevelClients(c, atoms, topLevels);
}

}  // namespace sonarel::x11
