/*
 * Checks how windows from an X11 source and from two compositor sources become one list, and what
 * is said about the sources on the way. Fake sources return whatever the test sets and count the
 * calls made to them. A listing takes the X windows first and then appends the unseen ones of the
 * first compositor that answers; messages are gathered in order, so a test can compare a whole run
 * of listings at once.
 */
#include "linux/windows/merged_window_list.h"

#include <gtest/gtest.h>

#include "support/window_list_model.h"

namespace sonarel::windows {
namespace {

using testing::WindowListModel;

// A source whose reading the test sets; no list stands for no answer.
class FakeSource : public WindowSource {
public:
    // The name has to match the wording the tests expect, as it appears in messages such as
    // "windows: X11 + sway IPC".
    explicit FakeSource(std::string name) : name_(std::move(name)) {}

    std::string_view name() const override { return name_; }
    void askForList() override { ++asked; }
    void followDesktop() override { ++followed; }
    Reading read(Clock::time_point) override {
        ++reads;
        // Filled by position: the last field carries the reason that ends up behind the semicolon
        // in a message, and the two before it stay empty.
        return Reading{windows, {}, {}, lacking};
    }
    void leaveDesktop() override { ++left; }

    // An empty vector is an answer from a desktop without windows, while nullopt is no answer; the
    // two lead to different messages and different lists.
    std::optional<std::vector<WindowEntry>> windows;
    std::string lacking;
    int asked = 0, followed = 0, reads = 0, left = 0;

private:
    std::string name_;
};

WindowEntry window(std::int64_t pid, std::string title) {
    return WindowListModel::window(pid, std::move(title));
}

WindowEntry withoutPid(std::string title) {
    WindowEntry entry = window(0, std::move(title));
    // An absent pid is not the same as pid 0, so the 0 passed above has to be taken out again.
    entry.ownerPid.reset();
    return entry;
}

// Reduces entries to pid and title, the pair that decides whether two windows are the same, so
// other fields cannot make a comparison fail.
std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::string>>> keys(
    const std::vector<WindowEntry>& entries) {
    std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::string>>> out;
    for (const auto& e : entries) out.emplace_back(e.ownerPid, e.name);
    return out;
}

TEST(AppendUnseen, AWindowBothListsHoldIsKeptOnceAndOthersAllStay) {
    struct Case {
        const char* name;
        std::vector<WindowEntry> first;
        std::vector<WindowEntry> more;
        std::vector<WindowEntry> expected;
    };
    // Matching uses up what it matches: with two "A" of pid 1 in first and three in more, two are
    // paired off and the third is appended, which gives three. Windows are compared across the two
    // lists and not within one, so with an empty first list both copies in more are kept.
    const Case cases[] = {
        {"same pid and title",
         {window(1, "A")},
         {window(1, "A"), window(1, "B")},
         {window(1, "A"), window(1, "B")}},
        {"same title, other pid", {window(1, "A")}, {window(2, "A")}, {window(1, "A"), window(2, "A")}},
        {"duplicates within one list stay",
         {},
         {window(1, "A"), window(1, "A")},
         {window(1, "A"), window(1, "A")}},
        {"each seen window matches once",
         {window(1, "A"), window(1, "A")},
         {window(1, "A"), window(1, "A"), window(1, "A")},
         {window(1, "A"), window(1, "A"), window(1, "A")}},
        {"no pid is never the same window",
         {withoutPid("A")},
         {withoutPid("A")},
         {withoutPid("A"), withoutPid("A")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WindowEntry> list = c.first;
        appendUnseen(list, c.more);
        EXPECT_EQ(keys(list), keys(c.expected));
    }
}

// The raw pointers let a test change sources that the list owns, so they are good only as long as
// list lives.
struct Sources {
    FakeSource* x11;
    FakeSource* sway;
    FakeSource* wlr;
    std::vector<std::string> said;
    std::unique_ptr<MergedWindowList> list;

    Sources() {
        auto x = std::make_unique<FakeSource>("X11");
        auto s = std::make_unique<FakeSource>("sway IPC");
        auto w = std::make_unique<FakeSource>("wlr foreign toplevels");
        // Taken before the unique_ptrs are moved into the list, after which x, s and w are empty.
        x11 = x.get();
        sway = s.get();
        wlr = w.get();
        std::vector<DesktopSource> compositors;
        // The order here is the order of preference: sway is tried before wlr.
        compositors.push_back({std::move(s), {"sway IPC"}});
        compositors.push_back({std::move(w), {"wlr foreign toplevels"}});
        list = std::make_unique<MergedWindowList>(
            DesktopSource{std::move(x), {"X display :0"}}, std::move(compositors),
            [this](std::string_view m) { said.emplace_back(m); }, nullptr);
    }
};

TEST(MergedWindowList, XWindowsThenThoseOfTheFirstCompositorThatAnswers) {
    Sources sources;
    sources.x11->windows = std::vector{window(1, "X window"), window(2, "Shared")};
    sources.sway->windows = std::vector{window(2, "Shared"), window(3, "Native")};
    sources.wlr->windows = std::vector{window(4, "Inferred")};

    auto list = sources.list->listWindows();
    ASSERT_TRUE(list);
    EXPECT_EQ(keys(*list), keys({window(1, "X window"), window(2, "Shared"), window(3, "Native")}));
    // Once sway has answered, wlr is not even read, so its window 4 cannot get in.
    EXPECT_EQ(sources.wlr->reads, 0);

    sources.sway->windows.reset();
    list = sources.list->listWindows();
    ASSERT_TRUE(list);
    // With sway silent, "Native" goes and wlr fills in; "Shared" stays because X11 holds it too.
    EXPECT_EQ(keys(*list), keys({window(1, "X window"), window(2, "Shared"), window(4, "Inferred")}));

    // A silent X11 does not fail the listing as long as a compositor answers.
    sources.x11->windows.reset();
    list = sources.list->listWindows();
    ASSERT_TRUE(list);
    EXPECT_EQ(keys(*list), keys({window(4, "Inferred")}));

    sources.wlr->windows.reset();
    // No source answers now, so the result is no list at all, which is different from an empty
    // one.
    EXPECT_FALSE(sources.list->listWindows());
}

TEST(MergedWindowList, SaysWhichSourcesAnsweredOncePerChange) {
    Sources sources;
    sources.list->listWindows();  // nobody answers, as before the first listing
    EXPECT_TRUE(sources.said.empty());

    // An empty list counts as an answer, so X11 is named although it shows no windows.
    sources.x11->windows = std::vector<WindowEntry>{};
    sources.list->listWindows();
    sources.list->listWindows();
    sources.sway->windows = std::vector<WindowEntry>{};
    sources.list->listWindows();
    sources.list->listWindows();
    // Both changes happen between two listings and therefore give one message, with no "X11 only"
    // in between.
    sources.sway->windows.reset();
    sources.wlr->windows = std::vector<WindowEntry>{};
    sources.list->listWindows();
    sources.x11->windows.reset();
    sources.list->listWindows();
    // Losing the last source is said as "windows: none", whereas the same state at the start was
    // passed over in silence, since nothing had changed.
    sources.wlr->windows.reset();
    sources.list->listWindows();
    sources.list->listWindows();

    EXPECT_EQ(sources.said, (std::vector<std::string>{
                                "windows: X11 only",
                                "windows: X11 + sway IPC",
                                "windows: X11 + wlr foreign toplevels",
                                "windows: wlr foreign toplevels",
                                "windows: none",
                            }));
}

// A one-shot listing has every source answer within one deadline; once
// following, listings only read what the sources keep.
TEST(MergedWindowList, OneShotListingsAskEverySourceAndFollowingListingsAskNone) {
    Sources sources;
    sources.list->listWindows();
    sources.list->listWindows();
    for (FakeSource* source : {sources.x11, sources.sway, sources.wlr}) {
        // Two listings, hence two requests per source; wlr is asked too, although it comes last in
        // the order.
        EXPECT_EQ(source->asked, 2) << source->name();
        EXPECT_EQ(source->followed, 0) << source->name();
    }
    sources.list->followDesktops();
    // The second call must not follow again: followed stays at 1 below, and the listing after it
    // leaves asked at 2.
    sources.list->followDesktops();
    sources.list->listWindows();
    sources.list->leaveDesktops();
    for (FakeSource* source : {sources.x11, sources.sway, sources.wlr}) {
        EXPECT_EQ(source->asked, 2) << source->name();
        EXPECT_EQ(source->followed, 1) << source->name();
        EXPECT_EQ(source->left, 1) << source->name();
    }
}

TEST(MergedWindowList, WithoutACompositorListSaysWhatTheFirstSourceMisses) {
    Sources sources;
    sources.x11->windows = std::vector<WindowEntry>{};
    // sway has given no reason so far, so the one from wlr, further down the order, is used.
    sources.wlr->lacking = "the desktop runs without our extension";
    sources.list->listWindows();
    sources.sway->lacking = "sway misses something";
    sources.list->listWindows();
    // A compositor that answers silences the reasons, even though sway and wlr still have theirs
    // set.
    sources.sway->windows = std::vector<WindowEntry>{};
    sources.list->listWindows();
    sources.sway->windows.reset();
    sources.x11->windows.reset();
    // With the reason of sway gone, that of wlr comes back, now behind "none" because X11 was
    // reset as well.
    sources.sway->lacking.clear();
    sources.list->listWindows();

    EXPECT_EQ(sources.said, (std::vector<std::string>{
                                "windows: X11 only; the desktop runs without our extension",
                                "windows: X11 only; sway misses something",
                                "windows: X11 + sway IPC",
                                "windows: none; the desktop runs without our extension",
                            }));
}

}  // namespace
}  // namespace sonarel::windows
