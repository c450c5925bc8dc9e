#include "linux/windows/guarded_window_source.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/window_list_model.h"

namespace sonarel::windows {
namespace {

using namespace std::chrono_literals;
using testing::WindowListModel;

// What the model source does, shared by the test and the listing thread: it
// answers `windows`, throws OverLimit when `overLimit` is set, and blocks
// while `frozen`.
struct Behaviour {
    std::mutex mutex;
    std::condition_variable changed;
    bool frozen = false;
    std::optional<std::vector<WindowEntry>> windows = std::vector<WindowEntry>{};
    std::optional<std::string> overLimit;
    bool absent = false;  // plainly absent between listings
    std::string missing;
    int calls = 0;
    int returned = 0;

    void set(const std::function<void(Behaviour&)>& change) {
        std::lock_guard lock(mutex);
        change(*this);
        changed.notify_all();
    }
    int callCount() {
        std::lock_guard lock(mutex);
        return calls;
    }
    // Waits until `count` calls have been made (on the listing thread,
    // which may not have started a call yet).
    void waitCalls(int count) {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [this, count] { return calls >= count; }));
    }
    // Waits until `count` calls have been made and all have returned, and
    // a moment more for the listing thread to see it.
    void waitReturned(int count) {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            changed.wait_for(lock, 10s, [this, count] { return calls >= count && returned == calls; }));
        lock.unlock();
        std::this_thread::sleep_for(50ms);
    }
};

class ModelSource : public WindowSource {
public:
    explicit ModelSource(std::shared_ptr<Behaviour> behaviour) : behaviour_(std::move(behaviour)) {}

    std::optional<std::vector<WindowEntry>> listWindows() override {
        std::unique_lock lock(behaviour_->mutex);
        ++behaviour_->calls;
        behaviour_->changed.notify_all();
        behaviour_->changed.wait(lock, [this] { return !behaviour_->frozen; });
        ++behaviour_->returned;
        behaviour_->changed.notify_all();
        if (behaviour_->overLimit) throw OverLimit(*behaviour_->overLimit);
        return behaviour_->windows;
    }
    std::string_view name() const override { return "Model"; }
    bool plainlyAbsent() const override {
        std::lock_guard lock(behaviour_->mutex);
        return behaviour_->absent;
    }
    std::string missing() const override {
        std::lock_guard lock(behaviour_->mutex);
        return behaviour_->missing;
    }

private:
    std::shared_ptr<Behaviour> behaviour_;
};

// A deadline long enough that a listing that is not frozen meets it on a
// loaded machine (under a sanitizer, beside other tests), and short enough
// for the misses the tests make on purpose.
constexpr GuardTimes shortTimes{500ms, 200ms};

struct Guarded {
    std::shared_ptr<Behaviour> behaviour = std::make_shared<Behaviour>();
    std::vector<std::string> said;
    GuardedWindowSource source{std::make_unique<ModelSource>(behaviour), GuardWording{"Model", "left out"},
                               [this](std::string_view message) { said.emplace_back(message); }, shortTimes};

    ~Guarded() {
        behaviour->set([](Behaviour& b) { b.frozen = false; });
    }
    void freeze(bool frozen) {
        behaviour->set([frozen](Behaviour& b) { b.frozen = frozen; });
    }
};

std::vector<WindowEntry> oneWindow() { return {WindowListModel::window(7, "Call")}; }

TEST(GuardedWindowSource, AnswersWhatTheSourceListsAndAsksItAtEveryListing) {
    Guarded guarded;
    guarded.behaviour->set([](Behaviour& b) { b.windows = oneWindow(); });
    for (int i = 1; i <= 3; ++i) {
        auto list = guarded.source.listWindows();
        ASSERT_TRUE(list);
        EXPECT_EQ(list->size(), 1u);
        EXPECT_EQ(guarded.behaviour->callCount(), i);
    }
    guarded.behaviour->set([](Behaviour& b) { b.windows.reset(); });
    EXPECT_FALSE(guarded.source.listWindows());
    EXPECT_FALSE(guarded.source.missedLastListing());
    EXPECT_EQ(guarded.said,
              (std::vector<std::string>{"Model unreachable (connection refused or lost); left out"}));
    EXPECT_EQ(guarded.source.name(), "Model");
}

// A source that is plainly not there is not handed to the listing thread,
// foreground or background; the guard says what a listing that found
// nothing would have said, and asks the source again once it is there.
TEST(GuardedWindowSource, APlainlyAbsentSourceIsAnsweredForWithoutAListing) {
    Guarded guarded;
    guarded.behaviour->set([](Behaviour& b) { b.windows = oneWindow(); });
    ASSERT_TRUE(guarded.source.listWindows());

    guarded.behaviour->set([](Behaviour& b) {
        b.absent = true;
        b.missing = "no extension";
    });
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(guarded.source.listWindows());
        EXPECT_FALSE(guarded.source.missedLastListing());
        guarded.source.listInBackground();
    }
    EXPECT_EQ(guarded.source.missing(), "no extension");
    EXPECT_EQ(guarded.behaviour->callCount(), 1);

    guarded.behaviour->set([](Behaviour& b) { b.absent = false; });
    EXPECT_TRUE(guarded.source.listWindows());
    EXPECT_EQ(guarded.behaviour->callCount(), 2);
    EXPECT_EQ(guarded.said, (std::vector<std::string>{
                                "Model unreachable (connection refused or lost); left out", "Model back"}));
}

// A source frozen after it had answered: one listing waits the deadline, the
// next ones answer at once without asking it, until the listing under way
// has returned; then it is asked again.
TEST(GuardedWindowSource, AFrozenSourceCostsOneDeadlineThenIsSkippedUntilItAnswers) {
    Guarded guarded;
    ASSERT_TRUE(guarded.source.listWindows());
    guarded.freeze(true);

    EXPECT_FALSE(guarded.source.listWindows());
    EXPECT_TRUE(guarded.source.missedLastListing());
    guarded.behaviour->waitCalls(2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(guarded.source.listWindows());
        EXPECT_FALSE(guarded.source.missedLastListing());
    }
    EXPECT_EQ(guarded.behaviour->callCount(), 2);

    guarded.freeze(false);
    guarded.behaviour->waitReturned(2);
    EXPECT_TRUE(guarded.source.listWindows());
    EXPECT_EQ(guarded.behaviour->callCount(), 3);
    EXPECT_EQ(guarded.said, (std::vector<std::string>{"Model unreachable (no answer within 500 ms); left out",
                                                      "Model back"}));
}

// The first listing is the start-up probe: a miss there is forgiven once, and
// the next listing (a one-shot snapshot, or the monitor's first report) waits
// again for the listing under way.
TEST(GuardedWindowSource, AMissOnTheFirstListingIsWaitedOnOnceMore) {
    {
        SCOPED_TRACE("the source answers during the second wait");
        Guarded guarded;
        guarded.behaviour->set([](Behaviour& b) {
            b.frozen = true;
            b.windows = oneWindow();
        });
        EXPECT_FALSE(guarded.source.listWindows());
        EXPECT_TRUE(guarded.source.missedLastListing());
        std::thread thaw([&guarded] {
            std::this_thread::sleep_for(20ms);
            guarded.freeze(false);
        });
        auto list = guarded.source.listWindows();
        thaw.join();
        ASSERT_TRUE(list);
        EXPECT_EQ(list->size(), 1u);
        EXPECT_EQ(guarded.behaviour->callCount(), 1);
        EXPECT_TRUE(guarded.said.empty());
    }
    {
        SCOPED_TRACE("the source stays frozen");
        Guarded guarded;
        guarded.freeze(true);
        EXPECT_FALSE(guarded.source.listWindows());
        guarded.behaviour->waitCalls(1);
        EXPECT_FALSE(guarded.source.listWindows());
        EXPECT_TRUE(guarded.source.missedLastListing());
        EXPECT_FALSE(guarded.source.listWindows());
        EXPECT_FALSE(guarded.source.missedLastListing());
        EXPECT_EQ(guarded.behaviour->callCount(), 1);
        EXPECT_TRUE(guarded.said.empty());
    }
}

TEST(GuardedWindowSource, AListingInTheBackgroundIsNotWaitedOnAndIsTakenUpOnceReturned) {
    Guarded guarded;
    guarded.freeze(true);
    guarded.source.listInBackground();
    guarded.behaviour->waitCalls(1);
    EXPECT_FALSE(guarded.source.listWindows());
    EXPECT_FALSE(guarded.source.missedLastListing());
    EXPECT_EQ(guarded.behaviour->callCount(), 1);

    guarded.freeze(false);
    guarded.behaviour->waitReturned(1);
    EXPECT_TRUE(guarded.source.listWindows());
    EXPECT_EQ(guarded.behaviour->callCount(), 2);
}

// A broken bound: said once, the source left alone for the retry delay, then
// asked in the background; a list within bounds is taken after that.
TEST(GuardedWindowSource, ASourceOverALimitIsAskedAgainOnlyAfterTheDelay) {
    struct Case {
        const char* name;
        std::function<void(Behaviour&)> breakBound;
        const char* said;
    };
    const Case cases[] = {
        {"the source throws", [](Behaviour& b) { b.overLimit = "more than 1024 toplevels"; },
         "Model over a limit (more than 1024 toplevels); asked again in 0 s"},
        {"the source lists too many windows",
         [](Behaviour& b) { b.windows = std::vector<WindowEntry>(maxWindowsPerSource + 1, oneWindow()[0]); },
         "Model over a limit (more than 1024 windows); asked again in 0 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded guarded;
        ASSERT_TRUE(guarded.source.listWindows());
        guarded.behaviour->set(c.breakBound);
        EXPECT_FALSE(guarded.source.listWindows());
        EXPECT_FALSE(guarded.source.listWindows());
        EXPECT_EQ(guarded.behaviour->callCount(), 2);

        // Still over the limit when asked again in the background: not said again.
        std::this_thread::sleep_for(shortTimes.overLimitRetryDelay + 20ms);
        EXPECT_FALSE(guarded.source.listWindows());
        guarded.behaviour->waitReturned(3);
        EXPECT_FALSE(guarded.source.listWindows());
        EXPECT_EQ(guarded.behaviour->callCount(), 3);

        guarded.behaviour->set([](Behaviour& b) {
            b.overLimit.reset();
            b.windows = oneWindow();
        });
        std::this_thread::sleep_for(shortTimes.overLimitRetryDelay + 20ms);
        EXPECT_FALSE(guarded.source.listWindows());
        guarded.behaviour->waitReturned(4);
        EXPECT_TRUE(guarded.source.listWindows());
        EXPECT_EQ(guarded.said, (std::vector<std::string>{c.said, "Model back"}));
    }
}

// Dropping a guard whose source is stuck neither waits for it nor breaks
// the listing, which ends on its own thread.
TEST(GuardedWindowSource, IsDroppedWithoutWaitingForAStuckSource) {
    auto behaviour = std::make_shared<Behaviour>();
    behaviour->frozen = true;
    {
        GuardedWindowSource source(std::make_unique<ModelSource>(behaviour),
                                   GuardWording{"Model", "left out"}, {}, shortTimes);
        EXPECT_FALSE(source.listWindows());
    }
    behaviour->set([](Behaviour& b) { b.frozen = false; });
    behaviour->waitReturned(1);
}

}  // namespace
}  // namespace sonarel::windows
