#include "linux/windows/x11/desktop_model.h"

#include <algorithm>

#include "linux/windows/source_limits.h"

namespace sonarel::x11 {
namespace {

using windows::maxWindowsPerSource;

// Refused before any window is asked anything: the bound holds for what is
// read, not only for what is listed.
[[noreturn]] void tooManyWindows() {
    throw windows::OverLimit("more than " + std::to_string(maxWindowsPerSource) + " windows");
}

std::size_t index(Fact fact) { return static_cast<std::size_t>(fact); }

constexpr std::uint32_t propertyMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
constexpr std::uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
// The check window, and a client inside a frame: their own destruction and
// reparenting are told to no one watching the root.
constexpr std::uint32_t ownStructureMask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;

bool contains(const std::vector<xcb_window_t>& windows, xcb_window_t window) {
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

}  // namespace

DesktopModel::DesktopModel(xcb_window_t root, const X11Atoms& atoms, bool hasClientIds, bool following)
    : root_(root), atoms_(atoms), hasClientIds_(hasClientIds), following_(following) {}

bool DesktopModel::takeChanged() {
    const bool changed = changed_;
    changed_ = false;
    return changed;
}

bool DesktopModel::liveManager() const { return checkWindow_ && checkNamesItself_; }

void DesktopModel::stale(FactState& state) {
    if (state == FactState::known) state = FactState::unknown;
}

void DesktopModel::want(std::vector<Want>& out, xcb_window_t window, Fact fact, FactState& state,
                        std::uint32_t mask) {
    if (state != FactState::unknown) return;
    state = FactState::out;
    out.push_back({window, fact, 0, mask});
}

WindowFacts& DesktopModel::factsOf(xcb_window_t window) {
    auto [it, fresh] = windows_.try_emplace(window);
    if (fresh) it->second.incarnation = nextIncarnation_++;
    return it->second;
}

void DesktopModel::wantFact(std::vector<Want>& out, xcb_window_t window, WindowFacts& facts, Fact fact,
                            Role role) {
    std::uint32_t mask = 0;
    if (following_) {
        const std::uint32_t needed = role == Role::frameChild ? ownStructureMask : propertyMask;
        if ((facts.selected & needed) != needed) mask = facts.selected | needed;
    }
    FactState& state = facts.state[index(fact)];
    if (state == FactState::unknown) {
        state = FactState::out;
        out.push_back({window, fact, facts.incarnation, mask});
    } else if (mask != 0) {
        // The mask goes with a question; its attributes are as good as any.
        facts.state[index(Fact::attributes)] = FactState::out;
        out.push_back({window, Fact::attributes, facts.incarnation, mask});
    }
    if (mask != 0) facts.selected = mask;
}

std::vector<Want> DesktopModel::wants() {
    std::vector<Want> out;
    ready_ = false;
    if (tooManyTopLevels_) tooManyWindows();

    std::uint32_t mask = following_ && !rootSelected_ ? rootMask : 0;
    for (Fact fact : {Fact::checkWindow, Fact::clientList, Fact::topLevels}) {
        const std::size_t before = out.size();
        want(out, root_, fact, rootState_[index(fact)], mask);
        if (out.size() > before && mask != 0) {
            rootSelected_ = true;
            mask = 0;
        }
    }
    for (Fact fact : {Fact::checkWindow, Fact::clientList, Fact::topLevels}) {
        if (rootState_[index(fact)] != FactState::known) return out;
    }

    if (checkWindow_) {
        FactState& state = rootState_[index(Fact::checkSelf)];
        const bool fresh = checkAskedOf_ != checkWindow_;
        if (fresh) {
            checkAskedOf_ = checkWindow_;
            checkNamesItself_ = false;
            state = FactState::unknown;
        }
        want(out, *checkWindow_, Fact::checkSelf, state, following_ && fresh ? ownStructureMask : 0);
        if (state != FactState::known) return out;
    }

    if (!findClients(out)) return out;
    ready_ = describe(out);
    forgetUnlisted();
    return out;
}

bool DesktopModel::findClients(std::vector<Want>& out) {
    // A followed desktop keeps its top-level windows in the model.
    if (following_ && topLevels_.size() > maxWindowsPerSource) tooManyWindows();
    if (liveManager() && clientList_) {
        if (clientList_->size() > maxWindowsPerSource) tooManyWindows();
        clients_.clear();
        for (std::uint32_t window : *clientList_) clients_.push_back({window, true});
        return true;
    }
    if (topLevels_.size() > maxWindowsPerSource) tooManyWindows();

    bool known = true;
    for (xcb_window_t window : topLevels_) {
        WindowFacts& facts = factsOf(window);
        wantFact(out, window, facts, Fact::wmState, Role::topLevel);
        wantFact(out, window, facts, Fact::children, Role::topLevel);
        known = known && facts.state[index(Fact::wmState)] == FactState::known &&
                facts.state[index(Fact::children)] == FactState::known;
    }
    if (!known) return false;

    // A frame of a reparenting manager has no WM_STATE; its client child has.
    std::size_t frameChildren = 0;
    for (xcb_window_t window : topLevels_) {
        const WindowFacts& facts = windows_.at(window);
        if (!facts.wmState) frameChildren += facts.children.size();
    }
    if (frameChildren > maxWindowsPerSource) tooManyWindows();
    for (xcb_window_t window : topLevels_) {
        const WindowFacts& frame = windows_.at(window);
        if (frame.wmState) continue;
        for (xcb_window_t child : frame.children) {
            WindowFacts& facts = factsOf(child);
            wantFact(out, child, facts, Fact::wmState, Role::frameChild);
            known = known && facts.state[index(Fact::wmState)] == FactState::known;
        }
    }
    if (!known) return false;

    clients_.clear();
    for (xcb_window_t window : topLevels_) {
        const WindowFacts& facts = windows_.at(window);
        ClientWindow client{window, facts.wmState};
        if (!facts.wmState) {
            for (xcb_window_t child : facts.children) {
                auto found = windows_.find(child);
                if (found != windows_.end() && found->second.wmState) {
                    client = {child, true};
                    break;
                }
            }
        }
        clients_.push_back(client);
    }
    return true;
}

bool DesktopModel::describe(std::vector<Want>& out) {
    bool known = true;
    auto ask = [&](xcb_window_t window, WindowFacts& facts, Fact fact) {
        wantFact(out, window, facts, fact, Role::client);
        known = known && facts.state[index(fact)] == FactState::known;
    };
    for (const ClientWindow& client : clients_) {
        WindowFacts& facts = factsOf(client.window);
        for (Fact fact : {Fact::attributes, Fact::type, Fact::netName, Fact::wmClass,
                          hasClientIds_ ? Fact::serverPid : Fact::netWmPid}) {
            ask(client.window, facts, fact);
        }
        // WM_NAME and _NET_WM_PID stand in for _NET_WM_NAME and the server's
        // own pid, so they are asked only of the windows that lack those.
        if (facts.state[index(Fact::netName)] == FactState::known && !facts.netName.text) {
            ask(client.window, facts, Fact::wmName);
        }
        if (hasClientIds_ && facts.state[index(Fact::serverPid)] == FactState::known &&
            (!facts.serverPid || *facts.serverPid == 0)) {
            ask(client.window, facts, Fact::netWmPid);
        }
    }
    return known;
}

void DesktopModel::forgetUnlisted() {
    std::vector<xcb_window_t> kept;
    for (const ClientWindow& client : clients_) kept.push_back(client.window);
    if (!(liveManager() && clientList_)) {
        for (xcb_window_t topLevel : topLevels_) {
            kept.push_back(topLevel);
            auto frame = windows_.find(topLevel);
            if (frame != windows_.end() && !frame->second.wmState)
                kept.insert(kept.end(), frame->second.children.begin(), frame->second.children.end());
        }
    }
    std::sort(kept.begin(), kept.end());
    std::erase_if(windows_, [&](const auto& item) {
        return !std::binary_search(kept.begin(), kept.end(), item.first);
    });
}

void DesktopModel::checkWindowIs(std::optional<xcb_window_t> window) {
    rootState_[index(Fact::checkWindow)] = FactState::known;
    checkWindow_ = window;
    changed_ = true;
}

void DesktopModel::checkNamesItself(xcb_window_t check, bool namesItself) {
    if (checkAskedOf_ != check) return;
    checkNamesItself_ = namesItself;
    rootState_[index(Fact::checkSelf)] = FactState::known;
    changed_ = true;
}

void DesktopModel::clientListIs(std::optional<std::vector<std::uint32_t>> list) {
    rootState_[index(Fact::clientList)] = FactState::known;
    clientList_ = std::move(list);
    changed_ = true;
}

void DesktopModel::topLevelsAre(std::vector<xcb_window_t> windows) {
    rootState_[index(Fact::topLevels)] = FactState::known;
    topLevels_ = std::move(windows);
    changed_ = true;
}

WindowFacts* DesktopModel::answering(xcb_window_t window, std::uint64_t incarnation, Fact fact) {
    auto found = windows_.find(window);
    if (found == windows_.end() || found->second.incarnation != incarnation) return nullptr;
    found->second.state[index(fact)] = FactState::known;
    changed_ = true;
    return &found->second;
}

void DesktopModel::dropTopLevel(xcb_window_t window) {
    auto found = std::find(topLevels_.begin(), topLevels_.end(), window);
    if (found == topLevels_.end()) return;
    topLevels_.erase(found);
    changed_ = true;
}

void DesktopModel::created(xcb_window_t window, bool overrideRedirect) {
    // Before the root's children are known, their answer holds the window.
    if (rootState_[index(Fact::topLevels)] != FactState::known || contains(topLevels_, window)) return;
    windows_.erase(window);
    if (topLevels_.size() >= maxWindowsPerSource) {
        tooManyTopLevels_ = true;
        return;
    }
    topLevels_.push_back(window);
    (void)overrideRedirect;  // asked with the window's attributes when it is listed
    changed_ = true;
}

void DesktopModel::destroyed(xcb_window_t window) {
    dropTopLevel(window);
    windows_.erase(window);
    for (auto& [_, facts] : windows_) std::erase(facts.children, window);
    if (checkWindow_ == window) checkNamesItself_ = false;
    changed_ = true;
}

void DesktopModel::mapped(xcb_window_t window, bool mapped, bool overrideRedirect) {
    auto found = windows_.find(window);
    if (found == windows_.end() || !found->second.attributes) return;
    found->second.attributes->mapped = mapped;
    found->second.attributes->overrideRedirect = overrideRedirect;
    changed_ = true;
}

void DesktopModel::reparented(xcb_window_t window, xcb_window_t parent) {
    if (parent == root_) {
        if (rootState_[index(Fact::topLevels)] == FactState::known && !contains(topLevels_, window)) {
            if (topLevels_.size() >= maxWindowsPerSource) {
                tooManyTopLevels_ = true;
            } else {
                topLevels_.push_back(window);  // a reparented window goes on top
            }
        }
    } else {
        dropTopLevel(window);
    }
    // Its old parent and its new one have other children now.
    for (auto& [id, facts] : windows_) {
        if (id == parent || contains(facts.children, window)) stale(facts.state[index(Fact::children)]);
    }
    changed_ = true;
}

void DesktopModel::restacked(xcb_window_t window, xcb_window_t sibling) {
    auto found = std::find(topLevels_.begin(), topLevels_.end(), window);
    if (found == topLevels_.end()) return;
    const auto position = found - topLevels_.begin();
    const xcb_window_t below = position == 0 ? XCB_NONE : topLevels_[position - 1];
    if (below == sibling) return;  // moved or resized, not restacked
    topLevels_.erase(found);
    auto at = topLevels_.begin();
    if (sibling != XCB_NONE) {
        auto above = std::find(topLevels_.begin(), topLevels_.end(), sibling);
        at = above == topLevels_.end() ? above : above + 1;
    }
    topLevels_.insert(at, window);
    changed_ = true;
}

void DesktopModel::circulated(xcb_window_t window, bool toTop) {
    if (!contains(topLevels_, window)) return;
    std::erase(topLevels_, window);
    topLevels_.insert(toTop ? topLevels_.end() : topLevels_.begin(), window);
    changed_ = true;
}

void DesktopModel::propertyChanged(xcb_window_t window, xcb_atom_t atom) {
    if (window == root_) {
        if (atom == atoms_.netClientList) stale(rootState_[index(Fact::clientList)]);
        if (atom == atoms_.netSupportingWmCheck) stale(rootState_[index(Fact::checkWindow)]);
        return;
    }
    if (checkWindow_ == window && atom == atoms_.netSupportingWmCheck)
        stale(rootState_[index(Fact::checkSelf)]);
    auto found = windows_.find(window);
    if (found == windows_.end()) return;
    std::optional<Fact> fact;
    if (atom == atoms_.wmState) fact = Fact::wmState;
    if (atom == atoms_.netWmWindowType) fact = Fact::type;
    if (atom == atoms_.netWmName) fact = Fact::netName;
    if (atom == XCB_ATOM_WM_NAME) fact = Fact::wmName;
    if (atom == XCB_ATOM_WM_CLASS) fact = Fact::wmClass;
    if (atom == atoms_.netWmPid) fact = Fact::netWmPid;
    if (fact) stale(found->second.state[index(*fact)]);
}

std::vector<WindowEntry> DesktopModel::entries(const CommandName& commandName) const {
    std::map<std::int64_t, std::optional<std::string>> commandNames;
    std::vector<WindowEntry> entries;
    entries.reserve(clients_.size());
    for (const ClientWindow& client : clients_) {
        auto found = windows_.find(client.window);
        if (found == windows_.end() || !found->second.attributes) continue;  // gone
        const WindowFacts& facts = found->second;
        const Attributes& attributes = *facts.attributes;
        // Without a manager a mapped top-level window is viewable; an unmapped
        // one no manager took in was never shown, or was withdrawn by its
        // client. A managed window stays listed while it is minimised.
        if (attributes.inputOnly || (!client.managed && !attributes.mapped)) continue;
        const WindowLayer layer = windowLayer(facts.types, attributes.overrideRedirect, atoms_.windowTypes);
        if (layer == WindowLayer::desktop) continue;

        WindowEntry entry;
        entry.layer = layer == WindowLayer::normal ? 0 : 1;
        // A name of any type names the window; its text is the first that
        // decodes, if any.
        entry.hasName = facts.netName.present;
        entry.name = facts.netName.text;
        if (!entry.name) {
            entry.hasName = entry.hasName || facts.wmName.present;
            entry.name = facts.wmName.text;
        }
        std::optional<std::uint32_t> pid = facts.serverPid;
        if (!pid || *pid == 0) pid = facts.netWmPid;
        if (pid && *pid != 0) entry.ownerPid = *pid;
        entry.ownerName = facts.wmClass;
        if (!entry.ownerName && entry.ownerPid) {
            auto [it, fresh] = commandNames.try_emplace(*entry.ownerPid);
            if (fresh) it->second = commandName(*entry.ownerPid);
            entry.ownerName = it->second;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace sonarel::x11
