#include "posix/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "posix/timers.h"
#include "support/dispatch_checks.h"

namespace sonarel::posix {
namespace {

using namespace std::chrono_literals;
using dispatch_checks::eventually;
using std::chrono::milliseconds;

TEST(ThreadSerialQueue, RunsItemsOneAtATimeInEachSubmittersOrder) {
    ThreadDispatch dispatch;
    dispatch_checks::expectSerialQueueRunsItemsInOrder(dispatch);
}

TEST(ThreadSerialQueue, SyncReturnsAfterItsItemAndEverythingBeforeIt) {
    ThreadDispatch dispatch;
    auto queue = dispatch.createSerialQueue("org.sonarel.test.sync");
    int count = 0;  // touched only on the queue, read after sync
    for (int i = 0; i < 100; ++i) {
        queue->async([&count] {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            ++count;
        });
    }
    int seenBySync = -1;
    queue->sync([&] { seenBySync = count; });
    EXPECT_EQ(seenBySync, 100);
    EXPECT_EQ(queue->label(), "org.sonarel.test.sync");
}

// A sync on a serial queue from that queue would wait for itself for ever;
// the process ends instead, saying why on a diagnostic line.
TEST(ThreadSerialQueueDeathTest, SyncFromItselfAbortsWithADiagnosticLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ThreadDispatch dispatch;
            auto queue = dispatch.createSerialQueue("org.sonarel.test.self");
            queue->sync([&queue] { queue->sync([] {}); });
        },
        "(^|\n)\\[Sonarel\\] sync on serial queue org\\.sonarel\\.test\\.self from itself would never "
        "return\n");
}

TEST(ThreadGlobalQueue, RunsItemsAtTheSameTime) {
    ThreadDispatch dispatch;
    auto global = dispatch.globalQueue();
    // Each item waits for the other: only a concurrent queue finishes both.
    std::atomic<int> arrived{0};
    std::atomic<int> finished{0};
    for (int i = 0; i < 2; ++i) {
        global->async([&] {
            arrived++;
            if (eventually([&] { return arrived.load() == 2; })) finished++;
        });
    }
    EXPECT_TRUE(eventually([&] { return finished.load() == 2; }));
}

TEST(ThreadGlobalQueue, SyncFromInsideAnItemDoesNotStarve) {
    ThreadDispatch dispatch;
    auto global = dispatch.globalQueue();
    std::atomic<int> depth{0};
    std::function<void(int)> nest = [&](int level) {
        depth = level;
        if (level < 20) global->sync([&, level] { nest(level + 1); });
    };
    global->sync([&] { nest(1); });
    EXPECT_EQ(depth.load(), 20);
}

TEST(ThreadTimer, OneShotRunsOnceOnItsQueueAtTheDeadline) {
    ThreadDispatch dispatch;
    auto queue = dispatch.createSerialQueue("org.sonarel.test.timer");
    std::thread::id queueThread;
    queue->sync([&] { queueThread = std::this_thread::get_id(); });

    std::atomic<int> runs{0};
    std::atomic<bool> onQueue{false};
    auto timer = dispatch.createTimer(queue);
    const auto start = std::chrono::steady_clock::now();
    std::atomic<std::chrono::steady_clock::time_point::rep> firedAt{0};
    timer->setEventHandler([&] {
        firedAt = std::chrono::steady_clock::now().time_since_epoch().count();
        onQueue = std::this_thread::get_id() == queueThread;
        runs++;
    });
    timer->schedule(30ms, 0ms, 0ms);
    timer->resume();

    ASSERT_TRUE(eventually([&] { return runs.load() == 1; }));
    EXPECT_TRUE(onQueue.load());
    EXPECT_GE(std::chrono::steady_clock::duration(firedAt.load()), start.time_since_epoch() + 30ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(runs.load(), 1);
}

TEST(ThreadTimer, CountsOnlyOnceResumedAndOnlyWhenScheduled) {
    ThreadDispatch dispatch;
    auto queue = dispatch.createSerialQueue("org.sonarel.test.resume");
    std::atomic<int> unresumed{0}, unscheduled{0};
    auto a = dispatch.createTimer(queue);
    a->setEventHandler([&] { unresumed++; });
    a->schedule(1ms, 1ms, 0ms);
    auto b = dispatch.createTimer(queue);
    b->setEventHandler([&] { unscheduled++; });
    b->resume();
    std::this_thread::sleep_for(50ms);
    queue->sync([] {});
    EXPECT_EQ(unresumed.load(), 0);
    EXPECT_EQ(unscheduled.load(), 0);
}

TEST(ThreadTimer, RepeatingRunsEveryIntervalUntilCancelled) {
    ThreadDispatch dispatch;
    auto queue = dispatch.createSerialQueue("org.sonarel.test.repeat");
    int runs = 0;  // touched only on the queue
    std::atomic<int> published{0};
    auto timer = dispatch.createTimer(queue);
    timer->setEventHandler([&] { published = ++runs; });
    timer->schedule(5ms, 5ms, 0ms);
    timer->resume();
    ASSERT_TRUE(eventually([&] { return published.load() >= 5; }));

    int atCancel = 0;
    queue->sync([&] {
        timer->cancel();
        atCancel = runs;
    });
    std::this_thread::sleep_for(50ms);
    queue->sync([&] { EXPECT_EQ(runs, atCancel); });
}

TEST(ThreadTimer, RescheduleReplacesTheEarlierDeadline) {
    ThreadDispatch dispatch;
    auto queue = dispatch.createSerialQueue("org.sonarel.test.reschedule");
    std::atomic<int> runs{0};
    auto timer = dispatch.createTimer(queue);
    timer->setEventHandler([&] { runs++; });
    timer->schedule(20ms, 0ms, 0ms);
    timer->resume();
    timer->schedule(milliseconds::max(), 0ms, 0ms);
    std::this_thread::sleep_for(80ms);
    queue->sync([] {});
    EXPECT_EQ(runs.load(), 0);
}

TEST(ThreadTimer, DeadlineOrIntervalTooFarToRepresentNeverComes) {
    ThreadDispatch dispatch;
    auto queue = dispatch.createSerialQueue("org.sonarel.test.far");
    std::atomic<int> far{0}, once{0}, near{0};
    std::vector<std::shared_ptr<DispatchTimer>> timers;
    for (auto deadline :
         {milliseconds::max(), milliseconds(INT64_MAX / 2), milliseconds(INT64_MAX / 1000000 + 1)}) {
        auto t = dispatch.createTimer(queue);
        t->setEventHandler([&] { far++; });
        t->schedule(deadline, deadline, 0ms);
        t->resume();
        timers.push_back(t);
    }
    auto hugeInterval = dispatch.createTimer(queue);
    hugeInterval->setEventHandler([&] { once++; });
    hugeInterval->schedule(1ms, milliseconds::max(), 0ms);
    hugeInterval->resume();
    auto nearTimer = dispatch.createTimer(queue);
    nearTimer->setEventHandler([&] { near++; });
    nearTimer->schedule(20ms, 0ms, 0ms);
    nearTimer->resume();

    ASSERT_TRUE(eventually([&] { return near.load() == 1; }));
    std::this_thread::sleep_for(30ms);
    queue->sync([] {});
    EXPECT_EQ(far.load(), 0);
    EXPECT_EQ(once.load(), 1);
}

TEST(SaturatingDeadline, NeverOverflowsTheClock) {
    const SteadyTime now = std::chrono::steady_clock::now();
    EXPECT_EQ(saturatingDeadline(now, 5ms), now + 5ms);
    EXPECT_EQ(saturatingDeadline(now, -5ms), now);
    EXPECT_EQ(saturatingDeadline(now, milliseconds::min()), now);
    EXPECT_EQ(saturatingDeadline(now, milliseconds::max()), std::nullopt);
    const SteadyTime nearEnd = SteadyTime::max() - 10ms;
    EXPECT_EQ(saturatingDeadline(nearEnd, 9ms), nearEnd + 9ms);
    EXPECT_EQ(saturatingDeadline(nearEnd, 10ms), std::nullopt);
}

// Fires that the scheduler has already handed to a busy queue must not run
// once the timer was cancelled on that queue.
TEST(ThreadTimer, CancelOnTheHandlersQueueHoldsUnderLoad) {
    ThreadDispatch dispatch;
    constexpr int queues = 4, timersPerQueue = 50;
    std::atomic<int> lateRuns{0}, runs{0}, cancelled{0};

    struct Slot {
        std::shared_ptr<DispatchTimer> timer;
        bool cancelled = false;  // touched only on the slot's queue
    };
    std::vector<std::shared_ptr<DispatchQueue>> queueList;
    std::vector<std::vector<Slot>> slots(queues, std::vector<Slot>(timersPerQueue));
    for (int q = 0; q < queues; ++q) {
        queueList.push_back(dispatch.createSerialQueue("org.sonarel.test.load" + std::to_string(q)));
        for (int t = 0; t < timersPerQueue; ++t) {
            Slot& slot = slots[q][t];
            slot.timer = dispatch.createTimer(queueList[q]);
            slot.timer->setEventHandler([&slot, &lateRuns, &runs] {
                if (slot.cancelled) lateRuns++;
                runs++;
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            });
            slot.timer->schedule(1ms, 1ms, 0ms);
            slot.timer->resume();
        }
    }
    ASSERT_TRUE(eventually([&] { return runs.load() > queues * timersPerQueue; }));
    for (int t = 0; t < timersPerQueue; ++t) {
        for (int q = 0; q < queues; ++q) {
            queueList[q]->async([&slot = slots[q][t], &cancelled] {
                // Busy long enough for more fires to pile up behind this item.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                slot.timer->cancel();
                slot.cancelled = true;
                cancelled++;
            });
        }
    }
    ASSERT_TRUE(eventually([&] { return cancelled.load() == queues * timersPerQueue; }));
    std::this_thread::sleep_for(20ms);
    for (auto& queue : queueList) queue->sync([] {});
    EXPECT_EQ(lateRuns.load(), 0);
}

TEST(ThreadDispatchLifetime, DestroysWithArmedTimersPendingWorkAndLiveHandles) {
    std::shared_ptr<DispatchQueue> queue;
    std::shared_ptr<DispatchTimer> timer;
    std::atomic<int> ran{0};
    {
        ThreadDispatch dispatch;
        queue = dispatch.createSerialQueue("org.sonarel.test.lifetime");
        timer = dispatch.createTimer(queue);
        timer->setEventHandler([&] { ran++; });
        timer->schedule(1ms, 1ms, 0ms);
        timer->resume();
        auto unnamed = dispatch.createTimer(dispatch.globalQueue());
        unnamed->setEventHandler([&] { ran++; });
        unnamed->schedule(1h, 1h, 0ms);
        unnamed->resume();
        for (int i = 0; i < 1000; ++i)
            queue->async([] { std::this_thread::sleep_for(std::chrono::microseconds(10)); });
    }
    // The handles are inert now: nothing runs, nothing waits for ever.
    const int after = ran.load();
    queue->async([&] { ran++; });
    queue->sync([&] { ran++; });
    timer->cancel();
    EXPECT_EQ(ran.load(), after);
}

TEST(ThreadDispatchLifetime, QueueWhoseHandlesAreGoneStillRunsItsWork) {
    ThreadDispatch dispatch;
    std::atomic<int> ran{0};
    {
        auto queue = dispatch.createSerialQueue("org.sonarel.test.released");
        for (int i = 0; i < 100; ++i) queue->async([&] { ran++; });
    }
    EXPECT_TRUE(eventually([&] { return ran.load() == 100; }));
    for (int i = 0; i < 50; ++i) dispatch.createSerialQueue("org.sonarel.test.churn")->async([&] { ran++; });
    EXPECT_TRUE(eventually([&] { return ran.load() == 150; }));
}

}  // namespace
}  // namespace sonarel::posix
