#include "macos/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace sonarel::macos {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Waits (bounded, so a fault fails instead of hanging) until `done` holds.
template <typename Predicate>
bool eventually(Predicate done, std::chrono::seconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(LibdispatchSerialQueue, RunsItemsOneAtATimeInEachSubmittersOrder) {
    LibDispatch dispatch;
    auto queue = dispatch.createSerialQueue("org.sonarel.test.serial");
    constexpr int submitters = 4, perSubmitter = 2000;
    std::vector<int> seen;  // touched only on the queue
    std::atomic<int> inside{0}, overlaps{0};

    std::vector<std::thread> threads;
    for (int s = 0; s < submitters; ++s) {
        threads.emplace_back([&, s] {
            for (int i = 0; i < perSubmitter; ++i) {
                queue->async([&, s, i] {
                    if (inside.fetch_add(1) != 0) overlaps++;
                    seen.push_back(s * perSubmitter + i);
                    inside.fetch_sub(1);
                });
            }
        });
    }
    for (auto& t : threads) t.join();
    queue->sync([] {});

    EXPECT_EQ(overlaps.load(), 0);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(submitters * perSubmitter));
    std::vector<int> last(submitters, -1);
    for (int value : seen) {
        const int s = value / perSubmitter, i = value % perSubmitter;
        EXPECT_EQ(i, last[s] + 1) << "submitter " << s;
        last[s] = i;
    }
}

TEST(LibdispatchSerialQueue, SyncReturnsAfterItsItemAndEverythingBeforeItAndKeepsTheLabel) {
    LibDispatch dispatch;
    auto queue = dispatch.createSerialQueue("org.sonarel.test.sync");
    int count = 0;  // touched only on the queue, read after sync
    for (int i = 0; i < 100; ++i) queue->async([&count] { ++count; });
    int seenBySync = -1;
    queue->sync([&] { seenBySync = count; });
    EXPECT_EQ(seenBySync, 100);
    EXPECT_EQ(queue->label(), "org.sonarel.test.sync");
}

TEST(LibdispatchGlobalQueue, RunsWork) {
    LibDispatch dispatch;
    std::atomic<int> ran{0};
    for (int i = 0; i < 10; ++i) dispatch.globalQueue()->async([&ran] { ran++; });
    EXPECT_TRUE(eventually([&] { return ran.load() == 10; }));
}

TEST(LibdispatchTimer, OneShotFiresOnceAndAgainWhenRescheduled) {
    LibDispatch dispatch;
    auto queue = dispatch.createSerialQueue("org.sonarel.test.oneshot");
    auto timer = dispatch.createTimer(queue);
    std::atomic<int> fires{0};
    timer->setEventHandler([&fires] { fires++; });
    timer->schedule(20ms, 0ms, 0ms);
    timer->resume();
    ASSERT_TRUE(eventually([&] { return fires.load() == 1; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(fires.load(), 1);

    queue->sync([&] { timer->schedule(20ms, 0ms, 0ms); });
    EXPECT_TRUE(eventually([&] { return fires.load() == 2; }));
    queue->sync([&] { timer->cancel(); });
}

TEST(LibdispatchTimer, RescheduleReplacesTheEarlierDeadline) {
    LibDispatch dispatch;
    auto queue = dispatch.createSerialQueue("org.sonarel.test.reschedule");
    auto timer = dispatch.createTimer(queue);
    std::atomic<int> fires{0};
    timer->setEventHandler([&fires] { fires++; });
    timer->schedule(50ms, 0ms, 0ms);
    timer->resume();
    queue->sync([&] { timer->schedule(std::chrono::hours(1), 0ms, 0ms); });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(fires.load(), 0);
    queue->sync([&] { timer->cancel(); });
}

TEST(LibdispatchTimer, RepeatsUntilCancelledOnItsQueue) {
    LibDispatch dispatch;
    auto queue = dispatch.createSerialQueue("org.sonarel.test.repeat");
    auto timer = dispatch.createTimer(queue);
    std::atomic<int> fires{0};
    timer->setEventHandler([&fires] { fires++; });
    timer->schedule(10ms, 10ms, 0ms);
    timer->resume();
    ASSERT_TRUE(eventually([&] { return fires.load() >= 3; }));
    int atCancel = 0;
    queue->sync([&] {
        timer->cancel();
        atCancel = fires.load();
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fires.load(), atCancel);
}

TEST(LibdispatchTimer, ResumedRepeatingTimerKeepsRunningWithoutItsHandle) {
    LibDispatch dispatch;
    auto queue = dispatch.createSerialQueue("org.sonarel.test.unheld");
    auto fires = std::make_shared<std::atomic<int>>(0);
    {
        auto timer = dispatch.createTimer(queue);
        timer->setEventHandler([fires] { (*fires)++; });
        timer->schedule(10ms, 10ms, 0ms);
        timer->resume();
    }
    EXPECT_TRUE(eventually([&] { return fires->load() >= 3; }));
}

TEST(LibdispatchTimer, HandleDroppedBeforeResumeNeverFires) {
    LibDispatch dispatch;
    auto queue = dispatch.createSerialQueue("org.sonarel.test.suspended");
    auto fires = std::make_shared<std::atomic<int>>(0);
    {
        auto timer = dispatch.createTimer(queue);
        timer->setEventHandler([fires] { (*fires)++; });
        timer->schedule(0ms, 0ms, 0ms);
    }
    std::this_thread::sleep_for(100ms);
    queue->sync([] {});
    EXPECT_EQ(fires->load(), 0);
}

TEST(LibdispatchTimer, DeadlineBeyondTheClockNeverComes) {
    LibDispatch dispatch;
    auto queue = dispatch.createSerialQueue("org.sonarel.test.never");
    auto timer = dispatch.createTimer(queue);
    std::atomic<int> fires{0};
    timer->setEventHandler([&fires] { fires++; });
    timer->schedule(milliseconds::max(), milliseconds::max(), milliseconds::max());
    timer->resume();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fires.load(), 0);
    queue->sync([&] { timer->cancel(); });
}

}  // namespace
}  // namespace sonarel::macos
