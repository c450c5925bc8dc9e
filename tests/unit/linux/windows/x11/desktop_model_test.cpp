/*
 * Drives a DesktopModel without an X server and checks which windows it lists, in what order, and
 * what it asks to find out. The model hands out questions through wants; FakeServer answers them
 * from its tables until none are left, and entries then gives the list. One-shot models stop
 * there, while a following model is told of events and asks again for what they left unknown.
 * Tests change the server's tables and report the matching event themselves, and the questions
 * recorded on the way show whether too much was asked.
 */
#include "linux/windows/x11/desktop_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "linux/windows/source_limits.h"

namespace sonarel::x11 {
namespace {

constexpr xcb_window_t root = 1;
constexpr xcb_window_t check = 2;

// Stands in for the atoms a server would hand out. The values need only differ from one another,
// because the tests pass the same struct to the model and use it for their events.
X11Atoms testAtoms() {
    X11Atoms atoms;
    atoms.text = {.string = XCB_ATOM_STRING, .utf8String = 500, .compoundText = 501};
    atoms.windowTypes.desktop = 600;
    atoms.windowTypes.normal = 601;
    atoms.windowTypes.dock = 602;
    atoms.netSupportingWmCheck = 700;
    atoms.netClientList = 701;
    atoms.netWmWindowType = 702;
    atoms.netWmName = 703;
    atoms.netWmPid = 704;
    atoms.wmState = 705;
    return atoms;
}
const X11Atoms atoms = testAtoms();

// What the fake server holds of one window: the facts it answers with.
WindowFacts shown() {
    // A mapped window with nothing else known: no name, no class, no pid. Tests add what they
    // need.
    WindowFacts w;
    w.attributes = Attributes{.mapped = true};
    return w;
}

// The true says that the property exists; a name that exists but cannot be decoded has true and no
// text.
Text titled(std::string text) { return {true, std::move(text)}; }

// A server the model asks: it answers every question from its tables, and
// keeps what was asked.
struct FakeServer {
    // Empty when the root names no check window, as on a desktop without a manager.
    std::optional<xcb_window_t> checkWindow;
    bool checkNamesItself = true;
    std::optional<std::vector<std::uint32_t>> clientList;
    std::vector<xcb_window_t> topLevels;
    std::map<xcb_window_t, WindowFacts> windows;  // a window without attributes is not there
    std::vector<Want> asked;

    // Questions about the desktop as a whole go to calls of their own in the first switch. Those
    // about a single window drop through to the second, which fills in the one fact that was asked
    // for.
    void answer(DesktopModel& model, const Want& want) {
        asked.push_back(want);
        switch (want.fact) {
            case Fact::checkWindow:
                return model.checkWindowIs(checkWindow);
            case Fact::checkSelf:
                return model.checkNamesItself(want.window, checkNamesItself);
            case Fact::clientList:
                return model.clientListIs(clientList);
            case Fact::topLevels:
                return model.topLevelsAre(topLevels);
            default:
                break;
        }
        // The incarnation goes back with the answer along with the window id; on null the model
        // has no place for the answer, and it is dropped.
        WindowFacts* facts = model.answering(want.window, want.incarnation, want.fact);
        if (!facts) return;
        auto found = windows.find(want.window);
        // A window missing from the table is answered with blank facts, so it has no attributes
        // and counts as not there. The expression yields a copy, which the reference keeps alive
        // to the end of the function.
        const WindowFacts& w = found == windows.end() ? WindowFacts{} : found->second;
        switch (want.fact) {
            case Fact::attributes:
                facts->attributes = w.attributes;
                break;
            case Fact::wmState:
                facts->wmState = w.wmState;
                break;
            case Fact::children:
                facts->children = w.children;
                break;
            case Fact::type:
                facts->types = w.types;
                break;
            case Fact::netName:
                facts->netName = w.netName;
                break;
            case Fact::wmName:
                facts->wmName = w.wmName;
                break;
            case Fact::wmClass:
                facts->wmClass = w.wmClass;
                break;
            case Fact::serverPid:
                facts->serverPid = w.serverPid;
                break;
            case Fact::netWmPid:
                facts->netWmPid = w.netWmPid;
                break;
            default:
                break;
        }
    }

    // Answers until the model wants nothing more; what it asked on the way.
    std::vector<Want> settle(DesktopModel& model) {
        asked.clear();
        // Answers raise new questions, for instance about the windows of a list just received, so
        // this goes round until a round comes back empty. An OverLimit thrown by wants leaves
        // through here, with asked still holding what was asked before it.
        for (auto wants = model.wants(); !wants.empty(); wants = model.wants()) {
            for (const Want& want : wants) answer(model, want);
        }
        return asked;
    }
};

std::vector<std::string> titles(const DesktopModel& model) {
    std::vector<std::string> out;
    // The lookup passed in gives a command name for a pid; here it is a constant, as the titles do
    // not depend on it.
    for (const WindowEntry& entry :
         model.entries([](std::int64_t) { return std::optional<std::string>("comm"); }))
        out.push_back(entry.name.value_or("<none>"));
    return out;
}

WindowFacts appWindow(std::string title, std::uint32_t pid = 4242) {
    WindowFacts w = shown();
    w.netName = titled(std::move(title));
    w.wmClass = "App";
    w.serverPid = pid;
    return w;
}

// The windows a user can see, on desktops of each kind.
struct ListingCase {
    const char* name;
    FakeServer server;
    std::vector<std::string> expected;
};
// GoogleTest finds this by overload and prints the case name instead of the bytes of the whole
// struct.
void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

FakeServer managed() {
    FakeServer s;
    s.checkWindow = check;
    // Deliberately not in ascending order, so the expected "Twenty", "Ten" shows that the order of
    // the client list is kept.
    s.clientList = std::vector<std::uint32_t>{20, 10};
    s.topLevels = {100, 200};  // the manager's frames
    s.windows[10] = appWindow("Ten");
    s.windows[20] = appWindow("Twenty");
    s.windows[20].attributes->mapped = false;  // minimised: still listed
    return s;
}

FakeServer staleClientList() {
    FakeServer s = managed();
    s.checkNamesItself = false;  // the manager died; its list stayed on the root
    // If the stale list {20, 10} were still used, "Twenty" would be listed as well; with the
    // top-levels just window 10 is.
    s.topLevels = {10};
    s.windows[10].attributes->mapped = true;
    return s;
}

// One window per reason to be listed or left out: 10 and 14 are unmapped, 11 takes input only, 13
// is of the desktop type. That leaves 12, which is mapped, and 15, which is unmapped but has
// WM_STATE.
FakeServer noManager() {
    FakeServer s;
    s.topLevels = {10, 11, 12, 13, 14, 15};
    s.windows[10] = appWindow("Qt Selection Owner");
    s.windows[10].attributes->mapped = false;
    s.windows[11] = appWindow("Input");
    s.windows[11].attributes->inputOnly = true;
    s.windows[12] = appWindow("Main");
    s.windows[13] = appWindow("Desktop");
    s.windows[13].types = std::vector<std::uint32_t>{atoms.windowTypes.desktop};
    s.windows[14] = appWindow("Leader");
    s.windows[14].attributes->mapped = false;
    s.windows[15] = appWindow("Withdrawn but managed");
    s.windows[15].attributes->mapped = false;
    s.windows[15].wmState = true;
    return s;
}

FakeServer framesWithoutClientList() {
    FakeServer s;
    s.topLevels = {100, 200, 300};
    s.windows[100] = shown();
    s.windows[100].children = {101, 102};  // decoration, then the client
    s.windows[101] = shown();
    s.windows[102] = appWindow("Framed");
    s.windows[102].wmState = true;
    s.windows[102].attributes->mapped = false;  // as its frame's child may be reported
    s.windows[200] = appWindow("Bare");
    s.windows[300] = shown();
    s.windows[300].children = {301};  // a frame with nothing managed in it: listed as itself
    s.windows[301] = shown();
    return s;
}

class Listing : public testing::TestWithParam<ListingCase> {};

TEST_P(Listing, ListsTheWindowsAUserCanSeeInTheDesktopsOrder) {
    FakeServer server = GetParam().server;
    // Following must not change the first listing, so both modes are held to the same expected
    // titles.
    for (bool following : {false, true}) {
        DesktopModel model(root, atoms, true, following);
        server.settle(model);
        ASSERT_TRUE(model.ready());
        EXPECT_EQ(titles(model), GetParam().expected) << (following ? "following" : "one-shot");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, Listing,
    testing::Values(ListingCase{"live manager: its client list, in its order", managed(), {"Twenty", "Ten"}},
                    ListingCase{"dead manager: the top-level windows", staleClientList(), {"Ten"}},
                    ListingCase{"no manager: mapped or managed top-levels, no desktop, no InputOnly",
                                noManager(),
                                {"Main", "Withdrawn but managed"}},
                    ListingCase{"reparenting manager without a client list: the client in the frame",
                                framesWithoutClientList(),
                                {"Framed", "Bare", "<none>"}}));

TEST(DesktopModelFields, FallBackToWmNameThePidPropertyAndTheCommandName) {
    FakeServer server;
    server.topLevels = {10, 11};
    server.windows = {{10, shown()}, {11, shown()}};
    WindowFacts& legacy = server.windows[10];
    // The property is there but yields no text, so the name has to come from WM_NAME.
    legacy.netName = {true, std::nullopt};  // present, but of a type that does not decode
    legacy.wmName = titled("Legacy");
    // A pid of 0 is treated as unknown, which makes _NET_WM_PID with its 77 the owner.
    legacy.serverPid = 0;  // a client the server knows no pid of
    legacy.netWmPid = 77;
    WindowFacts& raised = server.windows[11];
    // Such a window bypasses the window manager, and the model reports it on layer 1 instead of 0.
    raised.attributes->overrideRedirect = true;
    raised.serverPid = 78;
    DesktopModel model(root, atoms, true, false);
    const auto asked = server.settle(model);

    const auto entries =
        model.entries([](std::int64_t pid) { return std::optional("comm" + std::to_string(pid)); });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Legacy");
    EXPECT_TRUE(entries[0].hasName);
    EXPECT_EQ(entries[0].ownerPid, 77);
    EXPECT_EQ(entries[0].ownerName, "comm77");
    EXPECT_EQ(entries[0].layer, 0);
    // Without either name property the entry is still listed, with hasName false.
    EXPECT_FALSE(entries[1].hasName);
    EXPECT_EQ(entries[1].layer, 1);
    // The stand-ins are asked only of the window that lacks what they stand in for.
    auto askedOf = [&](xcb_window_t window, Fact fact) {
        return std::count_if(asked.begin(), asked.end(),
                             [&](const Want& w) { return w.window == window && w.fact == fact; });
    };
    EXPECT_EQ(askedOf(10, Fact::wmName), 1);
    EXPECT_EQ(askedOf(10, Fact::netWmPid), 1);
    EXPECT_EQ(askedOf(11, Fact::wmName), 1);  // no _NET_WM_NAME at all
    // The server already gave pid 78 for window 11, so the property would add nothing and is not
    // asked for.
    EXPECT_EQ(askedOf(11, Fact::netWmPid), 0);
}

// Refused before any window is asked about, on every path to the windows.
TEST(DesktopModelBounds, RefusesPastTheBoundBeforeAskingAboutAnyWindow) {
    // One more than allowed, the smallest number that has to be refused.
    const std::size_t past = windows::maxWindowsPerSource + 1;
    auto many = [&](xcb_window_t first) {
        std::vector<xcb_window_t> ids(past);
        for (std::size_t i = 0; i < past; ++i) ids[i] = first + static_cast<xcb_window_t>(i);
        return ids;
    };
    // Each server exceeds the bound at a different place: in the client list, among the
    // top-levels, or below a single frame, where the top-level list itself is short.
    FakeServer clientList = managed();
    clientList.clientList = many(1000);
    FakeServer topLevels;
    topLevels.topLevels = many(1000);
    FakeServer frameChildren;
    frameChildren.topLevels = {100};
    frameChildren.windows[100] = shown();
    frameChildren.windows[100].children = many(1000);
    for (auto [what, server] : {std::pair{"client list", clientList},
                                {"top-level windows", topLevels},
                                {"children of frames", frameChildren}}) {
        SCOPED_TRACE(what);
        DesktopModel model(root, atoms, true, false);
        EXPECT_THROW(server.settle(model), windows::OverLimit);
        // The windows past the bound have ids from 1000 up, so questions about the root, the check
        // window or frame 100 are fine and those about the listed windows are not.
        for (const Want& want : server.asked)
            EXPECT_LT(want.window, 1000u) << "a window past the bound asked";
    }
}

// A followed desktop: events, then what the model asks again.
class Following : public testing::Test {
protected:
    void SetUp() override {
        // Supplies a desktop without a check window or client list; its windows are then replaced
        // by a single one, so the tests start from "Main" alone.
        server = noManager();
        server.topLevels = {12};
        server.windows = {{12, appWindow("Main")}};
        // Settled once here, so what a test sees asked later comes from its own events.
        server.settle(model);
        ASSERT_EQ(titles(model), std::vector<std::string>{"Main"});
    }

    // The server's tables are filled before the event is reported, so the questions it raises find
    // the new window.
    void open(xcb_window_t window, WindowFacts w) {
        server.windows[window] = std::move(w);
        server.topLevels.push_back(window);
        model.created(window, false);
    }

    // What the model lists once it has asked what the events left unknown.
    std::vector<std::string> listed() {
        server.settle(model);
        return titles(model);
    }

    FakeServer server;
    DesktopModel model{root, atoms, true, true};
};

TEST_F(Following, SelectsEventsOnTheRootAndOnEveryWindowBeforeAskingIt) {
    // The fixture's model has already asked its first questions, so the selection has to be
    // watched on a new one.
    DesktopModel fresh(root, atoms, true, true);
    const auto asked = server.settle(fresh);
    ASSERT_FALSE(asked.empty());
    // Selecting comes with the very first question: a change after the answer is then reported as
    // an event, where selecting later would leave a gap in which it is lost.
    EXPECT_EQ(asked.front().window, root);
    EXPECT_EQ(asked.front().select,
              std::uint32_t{XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE});
    const auto first = std::find_if(asked.begin(), asked.end(), [](const Want& w) { return w.window == 12; });
    ASSERT_NE(first, asked.end());
    EXPECT_EQ(first->select, std::uint32_t{XCB_EVENT_MASK_PROPERTY_CHANGE});
    // Two windows, the root and 12, and one selection for each; later questions about them do not
    // select again.
    EXPECT_EQ(std::count_if(asked.begin(), asked.end(), [](const Want& w) { return w.select != 0; }), 2);

    DesktopModel once(root, atoms, true, false);
    // A one-shot model has no use for events and leaves the server's selection alone.
    for (const Want& want : server.settle(once)) EXPECT_EQ(want.select, 0u);
}

TEST_F(Following, AChangedPropertyIsAskedAgainAlone) {
    server.windows[12].netName = titled("Main, renamed");
    model.propertyChanged(12, atoms.netWmName);
    const auto asked = server.settle(model);
    // One question in all: neither the other facts of window 12 nor the list of top-levels is
    // fetched again.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].fact, Fact::netName);
    EXPECT_EQ(titles(model), std::vector<std::string>{"Main, renamed"});

    // A property the listing does not read asks nothing.
    model.propertyChanged(12, 9999);
    EXPECT_TRUE(server.settle(model).empty());
}

TEST_F(Following, WindowsOpenedMappedAndDestroyedAreListedInStackingOrder) {
    open(30, appWindow("Later"));
    const auto asked = server.settle(model);
    // Already settled by the line before, so listed asks nothing more here and only reads the
    // titles.
    EXPECT_EQ(listed(), (std::vector<std::string>{"Main", "Later"}));
    // The pid is asked for the new window alone, not again for "Main".
    EXPECT_EQ(
        std::count_if(asked.begin(), asked.end(), [](const Want& w) { return w.fact == Fact::serverPid; }),
        1);

    model.restacked(30, XCB_NONE);  // lowered to the bottom
    EXPECT_EQ(listed(), (std::vector<std::string>{"Later", "Main"}));
    model.restacked(30, 12);  // raised above Main
    EXPECT_EQ(listed(), (std::vector<std::string>{"Main", "Later"}));
    // The false sends the window to the bottom, as the order expected next shows.
    model.circulated(30, false);
    EXPECT_EQ(listed(), (std::vector<std::string>{"Later", "Main"}));

    // An unmapped window leaves the list but keeps its place in the stacking order: mapped again,
    // "Later" returns below "Main" and not on top.
    model.mapped(30, false, false);
    EXPECT_EQ(listed(), std::vector<std::string>{"Main"});
    model.mapped(30, true, false);
    EXPECT_EQ(listed(), (std::vector<std::string>{"Later", "Main"}));

    model.destroyed(30);
    // Taken out of the table too, so a question about it would be answered as for a window that is
    // not there.
    server.windows.erase(30);
    EXPECT_EQ(listed(), std::vector<std::string>{"Main"});
}

TEST_F(Following, AManagerThatComesAndGoesSwitchesBetweenItsListAndTheTopLevels) {
    server.checkWindow = check;
    server.clientList = std::vector<std::uint32_t>{12};
    server.windows[12].netName = titled("Managed");
    // The change on the root is what makes the model look for a manager again; setting the
    // server's tables alone tells it nothing.
    model.propertyChanged(root, atoms.netSupportingWmCheck);
    model.propertyChanged(12, atoms.netWmName);
    server.settle(model);
    EXPECT_EQ(titles(model), std::vector<std::string>{"Managed"});

    // Its check window goes with it; the stale client list is not trusted.
    open(40, appWindow("Unmanaged"));
    // The server would still name the check window and the list {12}. That "Unmanaged" appears
    // therefore shows that the event alone ends the use of the client list.
    model.destroyed(check);
    server.settle(model);
    EXPECT_EQ(titles(model), (std::vector<std::string>{"Managed", "Unmanaged"}));
}

TEST_F(Following, TheModelNeverGrowsPastTheBound) {
    // "Main" is already there, so this many more windows put the total one over the bound.
    for (std::size_t i = 0; i < windows::maxWindowsPerSource; ++i) model.created(1000 + i, false);
    EXPECT_LE(model.topLevels().size(), windows::maxWindowsPerSource);
    // The event calls themselves do not throw; the excess comes out at the next request for
    // questions.
    EXPECT_THROW(model.wants(), windows::OverLimit);
}

TEST_F(Following, AWindowCreatedBeforeTheTopLevelsAnswerIsNotCountedTwice) {
    // A copy, so the extra window does not touch the fixture's own server.
    FakeServer s = server;
    s.topLevels = {12, 60};
    s.windows[60] = appWindow("Raced");
    DesktopModel fresh(root, atoms, true, true);
    // Taken before the event, so the question about the top-levels is still open when window 60 is
    // announced.
    const auto wants = fresh.wants();
    fresh.created(60, false);  // told before the answer, which holds it already
    // The answer also holds 60, which the model must merge with the one it was told of; a second
    // "Raced" in the titles would mean it was added twice.
    for (const Want& want : wants) s.answer(fresh, want);
    s.settle(fresh);
    EXPECT_EQ(titles(fresh), (std::vector<std::string>{"Main", "Raced"}));
}

}  // namespace
}  // namespace sonarel::x11
