#include "linux/windows/x11/desktop_reader.h"

#include <xcb/res.h>

#include <utility>

#include "linux/procfs/command_name.h"
#include "linux/windows/source_limits.h"

namespace sonarel::x11 {
namespace {

// In 32-bit units: 4 KiB of text is far more than a clipped title needs.
constexpr std::uint32_t maxTextItems = 1024;
constexpr std::uint32_t maxTypeItems = 64;

template <class T>
const T* as(const RequestPipe::Reply& reply) {
    return static_cast<const T*>(reply.get());
}

const xcb_get_property_reply_t* property(const RequestPipe::Reply& reply) {
    return as<xcb_get_property_reply_t>(reply);
}

// A text property as read, cut at maxTextItems.
PropertyView textView(const xcb_get_property_reply_t* reply) {
    PropertyView view = viewOf(reply);
    view.cutShort = reply != nullptr && reply->bytes_after > 0;
    return view;
}

Text textOf(const xcb_get_property_reply_t* reply, const TextTypes& types) {
    const PropertyView view = textView(reply);
    return {isPresent(view), readText(view, types)};
}

std::vector<xcb_window_t> children(const RequestPipe::Reply& reply) {
    const auto* tree = as<xcb_query_tree_reply_t>(reply);
    if (!tree) return {};
    const xcb_window_t* first = xcb_query_tree_children(tree);
    return {first, first + xcb_query_tree_children_length(tree)};
}

// The pid the server knows for the window's client; a client cannot forge it.
std::optional<std::uint32_t> serverKnownPid(const RequestPipe::Reply& reply) {
    const auto* ids = as<xcb_res_query_client_ids_reply_t>(reply);
    if (!ids) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids); it.rem > 0;
         xcb_res_client_id_value_next(&it)) {
        const xcb_res_client_id_value_t* id = it.data;
        if ((id->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(id) == 1) {
            return *xcb_res_client_id_value_value(id);
        }
    }
    return std::nullopt;
}

unsigned request(xcb_connection_t* c, const X11Atoms& atoms, const Want& want) {
    const xcb_window_t w = want.window;
    auto get = [&](xcb_atom_t property, xcb_atom_t type, std::uint32_t items) {
        return xcb_get_property(c, 0, w, property, type, 0, items).sequence;
    };
    switch (want.fact) {
        case Fact::checkWindow:
        case Fact::checkSelf:
            return get(atoms.netSupportingWmCheck, XCB_ATOM_WINDOW, 1);
        case Fact::clientList:
            // One item past the bound, so that a longer list is known.
            return get(atoms.netClientList, XCB_ATOM_WINDOW, windows::maxWindowsPerSource + 1);
        case Fact::topLevels:
        case Fact::children:
            return xcb_query_tree(c, w).sequence;
        case Fact::attributes:
            return xcb_get_window_attributes(c, w).sequence;
        case Fact::wmState:
            // Only whether it exists matters, so no value is asked for.
            return get(atoms.wmState, atoms.wmState, 0);
        case Fact::type:
            return get(atoms.netWmWindowType, XCB_ATOM_ATOM, maxTypeItems);
        case Fact::netName:
            return get(atoms.netWmName, XCB_GET_PROPERTY_TYPE_ANY, maxTextItems);
        case Fact::wmName:
            return get(XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, maxTextItems);
        case Fact::wmClass:
            return get(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, maxTextItems);
        case Fact::serverPid: {
            const xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            return xcb_res_query_client_ids(c, 1, &spec).sequence;
        }
        case Fact::netWmPid:
            return get(atoms.netWmPid, XCB_ATOM_CARDINAL, 1);
    }
    return 0;
}

}  // namespace

DesktopReader::DesktopReader(std::unique_ptr<X11Connection> connection, std::string procRoot)
    : connection_(std::move(connection)), procRoot_(std::move(procRoot)), pipe_(connection_->get()) {}

void DesktopReader::begin(bool following) {
    ++epoch_;
    model_ = std::make_unique<DesktopModel>(connection_->root(), connection_->atoms(),
                                            connection_->hasClientIds(), following);
    advance();
    pipe_.flush();
}

void DesktopReader::advance() {
    for (const Want& want : model_->wants()) send(want);
}

void DesktopReader::send(const Want& want) {
    const X11Atoms& atoms = connection_->atoms();
    pipe_.ask(
        [&atoms, want](xcb_connection_t* c) {
            // Set before the question, so that no change after its answer goes untold.
            if (want.select != 0)
                xcb_change_window_attributes(c, want.window, XCB_CW_EVENT_MASK, &want.select);
            return request(c, atoms, want);
        },
        [this, epoch = epoch_, want](RequestPipe::Reply reply) {
            if (epoch == epoch_) answer(want, std::move(reply));
        });
}

void DesktopReader::answer(const Want& want, RequestPipe::Reply reply) {
    const X11Atoms& atoms = connection_->atoms();
    DesktopModel& model = *model_;
    switch (want.fact) {
        case Fact::checkWindow:
            model.checkWindowIs(readSingle32(viewOf(property(reply)), XCB_ATOM_WINDOW));
            return;
        case Fact::checkSelf:
            // A manager is live when the window named on the root names itself
            // too; a manager that died leaves a stale list behind.
            model.checkNamesItself(want.window,
                                   readSingle32(viewOf(property(reply)), XCB_ATOM_WINDOW) == want.window);
            return;
        case Fact::clientList:
            model.clientListIs(readItems32(viewOf(property(reply)), XCB_ATOM_WINDOW));
            return;
        case Fact::topLevels:
            model.topLevelsAre(children(reply));
            return;
        default:
            break;
    }
    WindowFacts* facts = model.answering(want.window, want.incarnation, want.fact);
    if (!facts) return;
    switch (want.fact) {
        case Fact::attributes:
            if (const auto* a = as<xcb_get_window_attributes_reply_t>(reply)) {
                facts->attributes =
                    Attributes{a->_class == XCB_WINDOW_CLASS_INPUT_ONLY, a->override_redirect != 0,
                               a->map_state != XCB_MAP_STATE_UNMAPPED};
            } else {
                facts->attributes.reset();
            }
            return;
        case Fact::wmState:
            facts->wmState = reply && property(reply)->type == atoms.wmState;
            return;
        case Fact::children:
            facts->children = children(reply);
            return;
        case Fact::type:
            facts->types = readItems32(viewOf(property(reply)), XCB_ATOM_ATOM);
            return;
        case Fact::netName:
            facts->netName = textOf(property(reply), atoms.text);
            return;
        case Fact::wmName:
            facts->wmName = textOf(property(reply), atoms.text);
            return;
        case Fact::wmClass:
            facts->wmClass = readWmClassClass(textView(property(reply)), atoms.text);
            return;
        case Fact::serverPid:
            facts->serverPid = serverKnownPid(reply);
            return;
        case Fact::netWmPid:
            facts->netWmPid = readSingle32(viewOf(property(reply)), XCB_ATOM_CARDINAL);
            return;
        default:
            return;
    }
}

void DesktopReader::onEvent(const xcb_generic_event_t& event) {
    if (!model_) return;
    DesktopModel& model = *model_;
    const xcb_window_t root = connection_->root();
    switch (event.response_type & 0x7F) {
        case XCB_CREATE_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_create_notify_event_t&>(event);
            if (e.parent == root) model.created(e.window, e.override_redirect != 0);
            return;
        }
        case XCB_DESTROY_NOTIFY:
            model.destroyed(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window);
            return;
        case XCB_MAP_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_map_notify_event_t&>(event);
            model.mapped(e.window, true, e.override_redirect != 0);
            return;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
            model.mapped(e.window, false, false);
            return;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
            model.reparented(e.window, e.parent);
            return;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            if (e.event == root) model.restacked(e.window, e.above_sibling);
            return;
        }
        case XCB_CIRCULATE_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_circulate_notify_event_t&>(event);
            if (e.event == root) model.circulated(e.window, e.place == XCB_PLACE_ON_TOP);
            return;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            model.propertyChanged(e.window, e.atom);
            return;
        }
        default:
            return;  // errors of requests without replies (a window gone meanwhile), and the rest
    }
}

bool DesktopReader::pump() {
    // The model is asked what it wants after an event, or once every answer
    // of a round is in: not after each reply, as each asking looks at every window.
    bool evented = false;
    return pipe_.pump(
        [this, &evented](const xcb_generic_event_t& event) {
            evented = true;
            evented_ = true;
            onEvent(event);
        },
        [this, &evented] {
            if (!model_ || !(evented || pipe_.idle())) return false;
            evented = false;
            advance();
            return true;
        });
}

void DesktopReader::sync(std::function<void(std::uint64_t barrier)> answered) {
    pipe_.ask([](xcb_connection_t* c) { return xcb_get_input_focus(c).sequence; },
              [this, answered = std::move(answered)](RequestPipe::Reply) { answered(pipe_.lastAsked()); });
    pipe_.flush();
}

std::vector<WindowEntry> DesktopReader::entries() const {
    return model_->entries(
        [this](std::int64_t pid) { return procfs::readCommandName(procRoot_, static_cast<pid_t>(pid)); });
}

}  // namespace sonarel::x11
