#include "macos/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/dispatch_checks.h"

namespace sonarel::macos {
namespace {

using namespace std::chrono_literals;
using dispatch_checks::eventually;
using std::chrono::milliseconds;

TEST(LibdispatchSerialQueue, RunsItemsOneAtATimeInEachSubmittersOrder) {
    LibDispatch dispatch;
    dispatch_checks::expectSerialQueueRunsItemsInOrder(dispatch);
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
