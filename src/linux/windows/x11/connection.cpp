#include "linux/windows/x11/connection.h"

#include <xcb/res.h>

#include <string_view>
#include <utility>
#include <vector>

namespace sonarel::x11 {
namespace {

struct AtomName {
    std::string_view name;
    std::uint32_t X11Atoms::*field = nullptr;
    std::uint32_t WindowTypeAtoms::*windowType = nullptr;
    std::uint32_t TextTypes::*textType = nullptr;
};

const AtomName atomNames[] = {
    {"_NET_SUPPORTING_WM_CHECK", &X11Atoms::netSupportingWmCheck},
    {"_NET_CLIENT_LIST", &X11Atoms::netClientList},
    {"_NET_WM_WINDOW_TYPE", &X11Atoms::netWmWindowType},
    {"_NET_WM_NAME", &X11Atoms::netWmName},
    {"_NET_WM_PID", &X11Atoms::netWmPid},
    {"WM_STATE", &X11Atoms::wmState},
    {"UTF8_STRING", nullptr, nullptr, &TextTypes::utf8String},
    {"COMPOUND_TEXT", nullptr, nullptr, &TextTypes::compoundText},
    {"_NET_WM_WINDOW_TYPE_DESKTOP", nullptr, &WindowTypeAtoms::desktop},
    {"_NET_WM_WINDOW_TYPE_NORMAL", nullptr, &WindowTypeAtoms::normal},
    {"_NET_WM_WINDOW_TYPE_DIALOG", nullptr, &WindowTypeAtoms::dialog},
    {"_NET_WM_WINDOW_TYPE_UTILITY", nullptr, &WindowTypeAtoms::utility},
    {"_NET_WM_WINDOW_TYPE_DOCK", nullptr, &WindowTypeAtoms::dock},
    {"_NET_WM_WINDOW_TYPE_TOOLBAR", nullptr, &WindowTypeAtoms::toolbar},
    {"_NET_WM_WINDOW_TYPE_MENU", nullptr, &WindowTypeAtoms::menu},
    {"_NET_WM_WINDOW_TYPE_SPLASH", nullptr, &WindowTypeAtoms::splash},
    {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", nullptr, &WindowTypeAtoms::dropdownMenu},
    {"_NET_WM_WINDOW_TYPE_POPUP_MENU", nullptr, &WindowTypeAtoms::popupMenu},
    {"_NET_WM_WINDOW_TYPE_TOOLTIP", nullptr, &WindowTypeAtoms::tooltip},
    {"_NET_WM_WINDOW_TYPE_NOTIFICATION", nullptr, &WindowTypeAtoms::notification},
    {"_NET_WM_WINDOW_TYPE_COMBO", nullptr, &WindowTypeAtoms::combo},
    {"_NET_WM_WINDOW_TYPE_DND", nullptr, &WindowTypeAtoms::dnd},
};

void store(X11Atoms& atoms, const AtomName& name, std::uint32_t atom) {
    if (name.field) atoms.*name.field = atom;
    if (name.windowType) atoms.windowTypes.*name.windowType = atom;
    if (name.textType) atoms.text.*name.textType = atom;
}

}  // namespace

std::unique_ptr<X11Connection> X11Connection::connect() {
    int screenNumber = 0;
    xcb_connection_t* raw = xcb_connect(nullptr, &screenNumber);
    std::unique_ptr<X11Connection> connection(new X11Connection(raw, screenNumber));
    if (connection->broken()) return nullptr;
    return connection;
}

X11Connection::~X11Connection() { xcb_disconnect(connection_); }

bool X11Connection::initialise() {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber_ && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return false;
    root_ = screens.data->root;

    xcb_prefetch_extension_data(connection_, &xcb_res_id);
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const AtomName& name : atomNames) {
        cookies.push_back(xcb_intern_atom(connection_, 0, name.name.size(), name.name.data()));
    }
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(connection_, &xcb_res_id);
    std::optional<xcb_res_query_version_cookie_t> version;
    if (res && res->present) version = xcb_res_query_version(connection_, 1, 2);

    atoms_.text.string = XCB_ATOM_STRING;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
        if (!reply) return false;
        store(atoms_, atomNames[i], reply->atom);
    }
    if (version) {
        XcbReply<xcb_res_query_version_reply_t> reply(
            xcb_res_query_version_reply(connection_, *version, nullptr));
        hasClientIds_ =
            reply && (reply->server_major > 1 || (reply->server_major == 1 && reply->server_minor >= 2));
    }
    return !broken();
}

PropertyView viewOf(const xcb_get_property_reply_t* reply) {
    if (!reply) return {};
    const auto* value = static_cast<const char*>(xcb_get_property_value(reply));
    const int length = xcb_get_property_value_length(reply);
    return PropertyView{reply->type, reply->format, std::string_view(value, length > 0 ? length : 0)};
}

}  // namespace sonarel::x11
