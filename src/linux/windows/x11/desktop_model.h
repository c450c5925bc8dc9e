#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "linux/windows/x11/properties.h"
#include "linux/windows/x11/window_layer.h"
#include "platform/window_list.h"

namespace sonarel::x11 {

// The atoms the window list reads, interned once per connection.
struct X11Atoms {
    TextTypes text;
    WindowTypeAtoms windowTypes;
    std::uint32_t netSupportingWmCheck = 0;
    std::uint32_t netClientList = 0;
    std::uint32_t netWmWindowType = 0;
    std::uint32_t netWmName = 0;
    std::uint32_t netWmPid = 0;
    std::uint32_t wmState = 0;
};

// One thing the server is asked about a window. The first four are asked of
// the root window (or of the manager's check window).
enum class Fact : std::uint8_t {
    checkWindow,  // the root's _NET_SUPPORTING_WM_CHECK
    clientList,   // the root's _NET_CLIENT_LIST
    topLevels,    // the root's children, bottom to top
    checkSelf,    // the check window names itself: the manager lives
    attributes,
    wmState,   // only whether it is there
    children,  // of a frame, to find the client inside
    type,
    netName,
    wmName,
    wmClass,
    serverPid,  // the X server's record of the owning client (X-Resource)
    netWmPid,
};
inline constexpr std::size_t factCount = 13;

// unknown: to be asked; out: asked, and the answer will be no older than
// anything told so far; known: answered, and unchanged since.
enum class FactState : std::uint8_t { unknown, out, known };

struct Attributes {
    bool inputOnly = false;
    bool overrideRedirect = false;
    bool mapped = false;
};

// A text property: whether the window has it, and its text if it decodes.
struct Text {
    bool present = false;
    std::optional<std::string> text;
};

struct WindowFacts {
    std::uint64_t incarnation = 0;  // told apart from an earlier window of the same id
    std::array<FactState, factCount> state{};
    std::uint32_t selected = 0;            // the event mask set on it
    std::optional<Attributes> attributes;  // nullopt: there is no such window
    bool wmState = false;
    std::vector<xcb_window_t> children;
    std::optional<std::vector<std::uint32_t>> types;
    Text netName;
    Text wmName;
    std::optional<std::string> wmClass;
    std::optional<std::uint32_t> serverPid;
    std::optional<std::uint32_t> netWmPid;
};

// A question for the server: `fact` of `window`, with the event mask to set
// on the window first (0: none).
struct Want {
    xcb_window_t window = 0;
    Fact fact = Fact::attributes;
    std::uint64_t incarnation = 0;
    std::uint32_t select = 0;
};

// A window of an application, and whether a window manager took it in: it
// is on the manager's client list, or carries WM_STATE.
struct ClientWindow {
    xcb_window_t window = 0;
    bool managed = false;
};

// What the helper knows of the X server's windows, and what it must ask to
// list them: without a server connection of its own, so that the listing
// rules can be followed step by step.
//
// The windows listed are the live EWMH manager's _NET_CLIENT_LIST; without
// one, the top-level windows, each replaced by the child of its frame that
// carries WM_STATE under a reparenting manager. While following, the event
// masks the model asks for (on the root, the check window and every window
// it describes) tell it of every change that matters, and a changed fact is
// asked again alone.
class DesktopModel {
public:
    using CommandName = std::function<std::optional<std::string>(std::int64_t pid)>;

    DesktopModel(xcb_window_t root, const X11Atoms& atoms, bool hasClientIds, bool following);

    // What to ask now, each marked as out. Throws windows::OverLimit, before
    // any window is asked about, when the client list or the top-level
    // windows (or the frames' children) number more than maxWindowsPerSource.
    std::vector<Want> wants();
    // Every fact the listing needs is known (as of the last wants()).
    bool ready() const { return ready_; }
    // Something listed may have changed since the last takeChanged().
    bool takeChanged();

    std::vector<WindowEntry> entries(const CommandName& commandName) const;

    // Answers. Each marks its fact known; an answer for a window that has
    // gone since, or for a fact asked again meanwhile, is dropped.
    void checkWindowIs(std::optional<xcb_window_t> window);
    void checkNamesItself(xcb_window_t check, bool namesItself);
    void clientListIs(std::optional<std::vector<std::uint32_t>> list);
    void topLevelsAre(std::vector<xcb_window_t> windows);
    // The window's facts, to fill in the answer to `fact`; nullptr to drop it.
    WindowFacts* answering(xcb_window_t window, std::uint64_t incarnation, Fact fact);

    // Events, in the server's order.
    void created(xcb_window_t window, bool overrideRedirect);
    void destroyed(xcb_window_t window);
    void mapped(xcb_window_t window, bool mapped, bool overrideRedirect);
    void reparented(xcb_window_t window, xcb_window_t parent);
    // Restacked just above `sibling` (none: at the bottom).
    void restacked(xcb_window_t window, xcb_window_t sibling);
    void circulated(xcb_window_t window, bool toTop);
    void propertyChanged(xcb_window_t window, xcb_atom_t atom);

    // For tests and the bench: the windows the listing takes.
    const std::vector<ClientWindow>& clients() const { return clients_; }
    const std::vector<xcb_window_t>& topLevels() const { return topLevels_; }

private:
    enum class Role { client, frameChild, topLevel };

    WindowFacts& factsOf(xcb_window_t window);
    void want(std::vector<Want>& out, xcb_window_t window, Fact fact, FactState& state, std::uint32_t mask);
    void wantFact(std::vector<Want>& out, xcb_window_t window, WindowFacts& facts, Fact fact, Role role);
    bool findClients(std::vector<Want>& out);
    bool describe(std::vector<Want>& out);
    void forgetUnlisted();
    void stale(FactState& state);
    void dropTopLevel(xcb_window_t window);
    bool liveManager() const;

    const xcb_window_t root_;
    const X11Atoms atoms_;
    const bool hasClientIds_;
    const bool following_;

    std::array<FactState, factCount> rootState_{};  // the root's facts, and the check window's
    bool rootSelected_ = false;
    std::optional<xcb_window_t> checkWindow_;
    std::optional<xcb_window_t> checkAskedOf_;  // the check window checkSelf was asked of
    bool checkNamesItself_ = false;
    std::optional<std::vector<std::uint32_t>> clientList_;
    std::vector<xcb_window_t> topLevels_;
    bool tooManyTopLevels_ = false;

    std::map<xcb_window_t, WindowFacts> windows_;
    std::uint64_t nextIncarnation_ = 1;
    std::vector<ClientWindow> clients_;
    bool ready_ = false;
    bool changed_ = true;
};

}  // namespace sonarel::x11
