#include "linux/windows/x11/window_entries.h"

#include <xcb/res.h>

#include <map>
#include <optional>

#include "linux/procfs/command_name.h"
#include "linux/windows/x11/connection.h"

namespace sonarel::x11 {
namespace {

// In 32-bit units: 4 KiB of text is far more than a clipped title needs.
constexpr std::uint32_t maxTextItems = 1024;
constexpr std::uint32_t maxTypeItems = 64;

// What every window is asked at once. WM_NAME and _NET_WM_PID stand in for
// _NET_WM_NAME and the server's own pid, so they are asked afterwards, only
// of the windows whose first answers lack them.
struct Requests {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t type;
    xcb_get_property_cookie_t netName;
    xcb_get_property_cookie_t wmClass;
    std::optional<xcb_res_query_client_ids_cookie_t> clientIds;
    std::optional<xcb_get_property_cookie_t> pid;  // without client ids, asked at once
};

xcb_get_property_cookie_t requestName(xcb_connection_t* c, xcb_window_t window) {
    return xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, maxTextItems);
}

xcb_get_property_cookie_t requestPid(xcb_connection_t* c, const X11Atoms& atoms, xcb_window_t window) {
    return xcb_get_property(c, 0, window, atoms.netWmPid, XCB_ATOM_CARDINAL, 0, 1);
}

Requests request(X11Connection& connection, xcb_window_t window) {
    xcb_connection_t* c = connection.get();
    const X11Atoms& atoms = connection.atoms();
    Requests r{
        xcb_get_window_attributes(c, window),
        xcb_get_property(c, 0, window, atoms.netWmWindowType, XCB_ATOM_ATOM, 0, maxTypeItems),
        xcb_get_property(c, 0, window, atoms.netWmName, XCB_GET_PROPERTY_TYPE_ANY, 0, maxTextItems),
        xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, maxTextItems),
        std::nullopt,
        std::nullopt,
    };
    if (connection.hasClientIds()) {
        // The server knows the pid of each local client; a client cannot forge it.
        const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        r.clientIds = xcb_res_query_client_ids(c, 1, &spec);
    } else {
        r.pid = requestPid(c, atoms, window);
    }
    return r;
}

std::optional<std::uint32_t> serverKnownPid(xcb_connection_t* c, xcb_res_query_client_ids_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(c, cookie, &error));
    std::free(error);
    if (!reply) return std::nullopt;
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0;
         xcb_res_client_id_value_next(&ids)) {
        const xcb_res_client_id_value_t* id = ids.data;
        if ((id->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(id) == 1) {
            return *xcb_res_client_id_value_value(id);
        }
    }
    return std::nullopt;
}

// Without a manager a mapped top-level window is viewable; an unmapped one
// no manager took in was never shown, or was withdrawn by its client. A
// managed window stays listed while it is minimised or on another desktop.
bool canBeSeen(const xcb_get_window_attributes_reply_t& attributes, bool managed) {
    if (attributes._class == XCB_WINDOW_CLASS_INPUT_ONLY) return false;
    return managed || attributes.map_state != XCB_MAP_STATE_UNMAPPED;
}

// A text property as read, cut at maxTextItems.
PropertyView textView(const xcb_get_property_reply_t* reply) {
    PropertyView view = viewOf(reply);
    view.cutShort = reply != nullptr && reply->bytes_after > 0;
    return view;
}

// A window described from the first answers, with the requests still out
// for what they lacked.
struct Partial {
    WindowEntry entry;
    std::optional<std::uint32_t> pid;
    std::optional<xcb_get_property_cookie_t> name;
    std::optional<xcb_get_property_cookie_t> pidRequest;
};

class Describer {
public:
    Describer(X11Connection& connection, const std::string& procRoot)
        : c_(connection.get()), atoms_(connection.atoms()), procRoot_(procRoot) {}

    // nullopt when the window is gone, cannot be seen or is a desktop window.
    std::optional<Partial> begin(const ClientWindow& window, const Requests& r) {
        // Read every reply first, whatever the outcome, so none stays queued.
        xcb_generic_error_t* error = nullptr;
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c_, r.attributes, &error));
        std::free(error);
        const auto type = propertyReply(c_, r.type);
        const auto netName = propertyReply(c_, r.netName);
        const auto wmClass = propertyReply(c_, r.wmClass);
        const auto knownPid = r.clientIds ? serverKnownPid(c_, *r.clientIds) : std::nullopt;
        const auto pidProperty = r.pid ? propertyReply(c_, *r.pid) : nullptr;

        if (!attributes || !canBeSeen(*attributes, window.managed)) return std::nullopt;
        const WindowLayer layer = windowLayer(readItems32(viewOf(type.get()), XCB_ATOM_ATOM),
                                              attributes->override_redirect != 0, atoms_.windowTypes);
        if (layer == WindowLayer::desktop) return std::nullopt;

        Partial partial;
        WindowEntry& entry = partial.entry;
        entry.layer = layer == WindowLayer::normal ? 0 : 1;
        // A name of any type names the window; its text is the first that
        // decodes, if any.
        const PropertyView netNameView = textView(netName.get());
        entry.hasName = isPresent(netNameView);
        entry.name = readText(netNameView, atoms_.text);
        if (!entry.name) partial.name = requestName(c_, window.window);

        partial.pid = knownPid;
        if (!partial.pid || *partial.pid == 0) {
            if (r.pid) {
                partial.pid = readSingle32(viewOf(pidProperty.get()), XCB_ATOM_CARDINAL);
            } else {
                partial.pid.reset();
                partial.pidRequest = requestPid(c_, atoms_, window.window);
            }
        }
        entry.ownerName = readWmClassClass(textView(wmClass.get()), atoms_.text);
        return partial;
    }

    WindowEntry finish(Partial& partial) {
        WindowEntry& entry = partial.entry;
        if (partial.name) {
            const auto name = propertyReply(c_, *partial.name);
            const PropertyView nameView = textView(name.get());
            entry.hasName = entry.hasName || isPresent(nameView);
            entry.name = readText(nameView, atoms_.text);
        }
        std::optional<std::uint32_t> pid = partial.pid;
        if (partial.pidRequest) {
            pid = readSingle32(viewOf(propertyReply(c_, *partial.pidRequest).get()), XCB_ATOM_CARDINAL);
        }
        if (pid && *pid != 0) entry.ownerPid = *pid;
        if (!entry.ownerName && entry.ownerPid) entry.ownerName = commandName(*entry.ownerPid);
        return std::move(entry);
    }

private:
    std::optional<std::string> commandName(std::int64_t pid) {
        auto [it, fresh] = commandNames_.try_emplace(pid);
        if (fresh) it->second = procfs::readCommandName(procRoot_, static_cast<pid_t>(pid));
        return it->second;
    }

    xcb_connection_t* c_;
    const X11Atoms& atoms_;
    const std::string& procRoot_;
    std::map<std::int64_t, std::optional<std::string>> commandNames_;
};

}  // namespace

std::vector<WindowEntry> describeWindows(X11Connection& connection, const std::vector<ClientWindow>& windows,
                                         const std::string& procRoot) {
    std::vector<Requests> pending;
    pending.reserve(windows.size());
    for (const ClientWindow& window : windows) pending.push_back(request(connection, window.window));

    Describer describer(connection, procRoot);
    std::vector<Partial> partials;
    partials.reserve(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (auto partial = describer.begin(windows[i], pending[i])) partials.push_back(std::move(*partial));
    }
    std::vector<WindowEntry> entries;
    entries.reserve(partials.size());
    for (Partial& partial : partials) entries.push_back(describer.finish(partial));
    return entries;
}

}  // namespace sonarel::x11
