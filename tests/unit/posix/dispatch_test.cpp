/*
 * Exercises the thread-based queues and timers, partly through ThreadDispatch and partly on
 * SerialWorker, ConcurrentThreadQueue and ThreadTimer built by hand, where thread and armed-timer
 * counts can be read. Work goes in through async or sync, timers run their handlers on the queue
 * they were made for, and results come back through atomics or through plain variables touched on
 * one serial queue. Tests poll with eventually for things that must happen and sleep for a fixed
 * time where nothing more may happen. An empty sync on a serial queue then flushes whatever was
 * submitted before it, so that the counters can be compared.
 */
#include "posix/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "posix/queues.h"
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
    // A hundred items of at least 50 us need 5 ms or more, far longer than submitting them takes,
    // so the sync below normally finds a backlog to wait for.
    for (int i = 0; i < 100; ++i) {
        queue->async([&count] {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            ++count;
        });
    }
    // No count can be -1, so a sync that returned without running its item looks different from
    // one that ran too early.
    int seenBySync = -1;
    queue->sync([&] { seenBySync = count; });
    EXPECT_EQ(seenBySync, 100);
    EXPECT_EQ(queue->label(), "org.sonarel.test.sync");
}

// A sync on a serial queue from that queue would wait for itself for ever;
// the process ends instead, saying why on a diagnostic line.
TEST(ThreadSerialQueueDeathTest, SyncFromItselfAbortsWithADiagnosticLine) {
    // The threadsafe style runs the child as a fresh start of the test binary, not as a bare fork,
    // which matters because the code under test starts threads.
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
    // An item counts itself here only after seeing both arrivals. If the two ran in turn, the
    // first would see arrived stay at 1 and finished could not reach 2.
    std::atomic<int> finished{0};
    for (int i = 0; i < 2; ++i) {
        global->async([&] {
            arrived++;
            if (eventually([&] { return arrived.load() == 2; })) finished++;
        });
    }
    EXPECT_TRUE(eventually([&] { return finished.load() == 2; }));
}

// Nests twenty syncs, each blocking its caller until the deeper one returns. A pool that left
// blocked callers waiting for a free thread would hang once its threads were used up.
TEST(ThreadGlobalQueue, SyncFromInsideAnItemDoesNotStarve) {
    ThreadDispatch dispatch;
    auto global = dispatch.globalQueue();
    std::atomic<int> depth{0};
    // A std::function, so that the lambda can call itself through the captured reference. That
    // reference stays valid because the outermost sync returns only after the whole chain has.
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
    // Learns the queue's thread for the comparison in the handler, which relies on a serial queue
    // keeping one thread for its items and its timers.
    queue->sync([&] { queueThread = std::this_thread::get_id(); });

    std::atomic<int> runs{0};
    std::atomic<bool> onQueue{false};
    auto timer = dispatch.createTimer(queue);
    // Taken before schedule, so the true deadline is no earlier than start + 30ms and the lower
    // bound below holds however slowly the test runs.
    const auto start = std::chrono::steady_clock::now();
    std::atomic<std::chrono::steady_clock::time_point::rep> firedAt{0};
    timer->setEventHandler([&] {
        // The time and the thread check are stored before runs is raised, so a test that has seen
        // runs == 1 also sees both of them.
        firedAt = std::chrono::steady_clock::now().time_since_epoch().count();
        onQueue = std::this_thread::get_id() == queueThread;
        runs++;
    });
    timer->schedule(30ms, 0ms, 0ms);
    timer->resume();

    ASSERT_TRUE(eventually([&] { return runs.load() == 1; }));
    EXPECT_TRUE(onQueue.load());
    EXPECT_GE(std::chrono::steady_clock::duration(firedAt.load()), start.time_since_epoch() + 30ms);
    // More than three times the delay: an interval of zero wrongly taken as a repeat would raise
    // runs again in this time.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(runs.load(), 1);
}

// A timer needs both a schedule and a resume: the first one here is scheduled but not resumed, the
// second resumed but not scheduled, and neither may run.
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
    // Flushes the queue, so a fire that was already handed over would have run and be counted
    // before the checks.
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
    // Cancelling and reading runs in one queue item leaves no gap for a handler run between them,
    // so atCancel is the exact final count. The later comparison is also made on the queue,
    // because runs is a plain int.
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
    // Replaces the 20 ms deadline of a timer already resumed with one that does not come. The
    // sleep of 80 ms then passes well beyond the old deadline, which would show up as a run.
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
    // The last value is the smallest whole millisecond count that overflows 64-bit nanoseconds:
    // INT64_MAX / 1000000 is 9223372036854, and one more gives 9223372036855000000 ns, above
    // 9223372036854775807. An unchecked conversion could wrap into the past and fire at once.
    for (auto deadline :
         {milliseconds::max(), milliseconds(INT64_MAX / 2), milliseconds(INT64_MAX / 1000000 + 1)}) {
        auto t = dispatch.createTimer(queue);
        t->setEventHandler([&] { far++; });
        t->schedule(deadline, deadline, 0ms);
        t->resume();
        timers.push_back(t);
    }
    // The deadline is ordinary and only the interval is too large, so the timer has to fire once
    // and then stay quiet.
    auto hugeInterval = dispatch.createTimer(queue);
    hugeInterval->setEventHandler([&] { once++; });
    hugeInterval->schedule(1ms, milliseconds::max(), 0ms);
    hugeInterval->resume();
    // Shares the queue with the far timers and shows that they do not hold up a near one. Its fire
    // also proves that the queue had time to run a wrong one.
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

// Past or negative delays clamp to now, and a result the clock cannot hold becomes nullopt. The
// limit itself is excluded: from max - 10ms, a delay of 9ms gives max - 1ms, while 10ms would land
// exactly on max and yields nullopt.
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

// Fires already handed to a busy queue must not run once the timer was
// cancelled on that queue.
TEST(ThreadTimer, CancelOnTheHandlersQueueHoldsUnderLoad) {
    ThreadDispatch dispatch;
    constexpr int queues = 4, timersPerQueue = 50;
    std::atomic<int> lateRuns{0}, runs{0}, cancelled{0};

    struct Slot {
        std::shared_ptr<DispatchTimer> timer;
        // Needs no atomic, since the handler that reads it and the item that sets it run on the
        // same serial queue.
        bool cancelled = false;  // touched only on the slot's queue
    };
    std::vector<std::shared_ptr<DispatchQueue>> queueList;
    // Sized in full before any handler is set, because handlers and cancel items keep references
    // to the slots; growing a vector later would leave them dangling.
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
    // Waits for more than 200 runs (4 queues of 50 timers), so cancelling starts while the queues
    // are under load.
    ASSERT_TRUE(eventually([&] { return runs.load() > queues * timersPerQueue; }));
    for (int t = 0; t < timersPerQueue; ++t) {
        for (int q = 0; q < queues; ++q) {
            // The init-capture binds the slot itself. Capturing q and t by reference would read
            // loop variables that have moved on by the time the item runs.
            queueList[q]->async([&slot = slots[q][t], &cancelled] {
                // Busy long enough for more fires to pile up behind this item.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                slot.timer->cancel();
                // Set in the same item as the cancel, so any handler run after this item sees it
                // and counts as late.
                slot.cancelled = true;
                cancelled++;
            });
        }
    }
    ASSERT_TRUE(eventually([&] { return cancelled.load() == queues * timersPerQueue; }));
    std::this_thread::sleep_for(20ms);
    // Flushes each queue after the pause, so that leftover fires have had their chance to run
    // before lateRuns is read.
    for (auto& queue : queueList) queue->sync([] {});
    EXPECT_EQ(lateRuns.load(), 0);
}

// A queue the dispatch did not make: items reach it only through async.
class QueueMadeElsewhere : public DispatchQueue {
public:
    explicit QueueMadeElsewhere(std::shared_ptr<DispatchQueue> inner) : inner_(std::move(inner)) {}
    const std::string& label() const override { return inner_->label(); }
    void async(std::function<void()> work) override {
        // Counted before the work is passed on, so three runs seen by the test imply at least
        // three submissions. A sync is forwarded uncounted, which keeps the number a measure of
        // async alone.
        submitted++;
        inner_->async(std::move(work));
    }
    void sync(std::function<void()> work) override { inner_->sync(std::move(work)); }
    std::atomic<int> submitted{0};

private:
    std::shared_ptr<DispatchQueue> inner_;
};

TEST(ThreadTimer, OnAQueueMadeElsewhereFiresThroughThatQueue) {
    ThreadDispatch dispatch;
    auto inner = dispatch.createSerialQueue("org.sonarel.test.elsewhere");
    std::thread::id innerThread;
    inner->sync([&] { innerThread = std::this_thread::get_id(); });
    auto queue = std::make_shared<QueueMadeElsewhere>(inner);

    std::atomic<int> runs{0};
    // Starts true and can only turn false, so a single fire on a wrong thread is enough to fail
    // the test.
    std::atomic<bool> onQueue{true};
    auto timer = dispatch.createTimer(queue);
    timer->setEventHandler([&] {
        if (std::this_thread::get_id() != innerThread) onQueue = false;
        runs++;
    });
    timer->schedule(1ms, 5ms, 0ms);
    timer->resume();
    ASSERT_TRUE(eventually([&] { return runs.load() >= 3; }));
    timer->cancel();
    EXPECT_TRUE(onQueue.load());
    EXPECT_GE(queue->submitted.load(), 3);
}

TEST(ThreadDispatchLifetime, DestroysWithArmedTimersPendingWorkAndLiveHandles) {
    // Declared outside the inner scope so that both handles outlive the dispatch; ran does too,
    // because handlers hold a reference to it.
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
        // An hour away, so this timer is still waiting, not firing, when the scope ends.
        unnamed->schedule(1h, 1h, 0ms);
        unnamed->resume();
        for (int i = 0; i < 1000; ++i)
            queue->async([] { std::this_thread::sleep_for(std::chrono::microseconds(10)); });
    }
    // The handles are inert now: nothing runs, nothing waits for ever.
    const int after = ran.load();
    queue->async([&] { ran++; });
    // The sync must come back although its item is dropped; waiting for a thread that has ended
    // would block for ever.
    queue->sync([&] { ran++; });
    timer->cancel();
    EXPECT_EQ(ran.load(), after);
}

TEST(ThreadDispatchLifetime, QueueWhoseHandlesAreGoneStillRunsItsWork) {
    ThreadDispatch dispatch;
    std::atomic<int> ran{0};
    {
        auto queue = dispatch.createSerialQueue("org.sonarel.test.released");
        // The last handle goes at the end of this scope, most likely with items still pending, and
        // they must run all the same.
        for (int i = 0; i < 100; ++i) queue->async([&] { ran++; });
    }
    EXPECT_TRUE(eventually([&] { return ran.load() == 100; }));
    // The temporary handle dies at the end of each statement, right after its one async. Fifty
    // such queues bring the total from 100 to 150.
    for (int i = 0; i < 50; ++i) dispatch.createSerialQueue("org.sonarel.test.churn")->async([&] { ran++; });
    EXPECT_TRUE(eventually([&] { return ran.load() == 150; }));
}

// A serial queue runs one thing at a time: syncs from several queues and
// asyncs from outside never overlap, and each submitter's work keeps its
// order.
TEST(ThreadSerialQueue, SyncsFromOtherQueuesRunOneAtATimeInOrder) {
    ThreadDispatch dispatch;
    auto target = dispatch.createSerialQueue("org.sonarel.test.target");
    constexpr int submitters = 4, rounds = 300;
    std::atomic<int> inside{0}, overlaps{0};
    // Lists 0 to 3 belong to the callers that use sync, lists 4 to 7 to the outside threads that
    // use async.
    std::vector<std::vector<int>> seen(submitters * 2);  // touched only on the target
    auto onTarget = [&](int submitter, int round) {
        // fetch_add returns the value before the addition, so anything but 0 means another item
        // was inside at that moment.
        if (inside.fetch_add(1) != 0) overlaps++;
        seen[submitter].push_back(round);
        inside.fetch_sub(1);
    };
    std::vector<std::shared_ptr<DispatchQueue>> callers;
    for (int q = 0; q < submitters; ++q)
        callers.push_back(dispatch.createSerialQueue("org.sonarel.test.caller" + std::to_string(q)));
    std::atomic<int> done{0};
    std::vector<std::thread> outside;
    for (int q = 0; q < submitters; ++q) {
        callers[q]->async([&, q] {
            for (int r = 0; r < rounds; ++r) target->sync([&, q, r] { onTarget(q, r); });
            done++;
        });
        outside.emplace_back([&, q] {
            for (int r = 0; r < rounds; ++r) target->async([&, q, r] { onTarget(submitters + q, r); });
        });
    }
    // The order matters: after the joins the asyncs are submitted, after done reaches 4 the syncs
    // have returned, and the empty sync then lies behind all 2400 items. Only then may seen be
    // read from this thread.
    for (auto& thread : outside) thread.join();
    ASSERT_TRUE(eventually([&] { return done.load() == submitters; }));
    target->sync([] {});
    EXPECT_EQ(overlaps.load(), 0);
    for (const auto& rounds_seen : seen) {
        ASSERT_EQ(rounds_seen.size(), static_cast<std::size_t>(rounds));
        EXPECT_TRUE(std::is_sorted(rounds_seen.begin(), rounds_seen.end()));
    }
}

// A serial queue's timers wait on the queue's own thread: a repeating fire
// runs there with no other thread in between, and a one-shot timer that was
// rescheduled fires only for its new deadline.
TEST(SerialWorkerTimers, FireOnTheQueuesThreadAndLeaveWhenDone) {
    // The worker is kept in a variable of its own because the timers take it beside the queue and
    // the test reads its armedCount.
    auto worker = std::make_shared<SerialWorker>("org.sonarel.test.held");
    auto queue = std::make_shared<SerialThreadQueue>(worker);
    std::thread::id queueThread;
    queue->sync([&] { queueThread = std::this_thread::get_id(); });

    std::atomic<int> repeats{0}, once{0}, elsewhere{0};
    ThreadTimer repeating(queue, worker);
    repeating.setEventHandler([&] {
        if (std::this_thread::get_id() != queueThread) elsewhere++;
        repeats++;
    });
    repeating.schedule(1ms, 1ms, 0ms);
    repeating.resume();
    ThreadTimer oneShot(queue, worker);
    oneShot.setEventHandler([&] { once++; });
    // Armed for an hour first, then moved to 5 ms. The count of 2 below shows that rescheduling
    // replaced the entry instead of adding a second one.
    oneShot.schedule(1h, 0ms, 0ms);
    oneShot.resume();
    oneShot.schedule(5ms, 0ms, 0ms);
    EXPECT_EQ(worker->armedCount(), 2u);

    ASSERT_TRUE(eventually([&] { return repeats.load() >= 5 && once.load() == 1; }));
    EXPECT_EQ(elsewhere.load(), 0);
    // The one-shot timer has left the worker after its fire, while the repeating one stays armed
    // until it is cancelled from this thread.
    EXPECT_EQ(worker->armedCount(), 1u);
    repeating.cancel();
    EXPECT_EQ(worker->armedCount(), 0u);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(once.load(), 1);
    worker->shutdown();
}

// The pool of the global queue starts the thread that watches a timer when
// the timer is resumed, not at its first fire, and its fires start no more.
TEST(ConcurrentQueueTimers, TheWatchStartsWithTheTimerAndFiresStartNoThreads) {
    auto pool = std::make_shared<ConcurrentThreadQueue>("org.sonarel.test.pool");
    std::atomic<int> fired{0};
    ThreadTimer timer(pool, pool);
    timer.setEventHandler([&] { fired++; });
    timer.schedule(1ms, 1ms, 0ms);
    // Scheduling alone starts no thread; resume does, and the count is already 1 when it returns.
    EXPECT_EQ(pool->threadCount(), 0u);
    timer.resume();
    EXPECT_EQ(pool->threadCount(), 1u);
    ASSERT_TRUE(eventually([&] { return fired.load() >= 20; }));
    EXPECT_EQ(pool->threadCount(), 1u);
    timer.cancel();
    pool->shutdown();
}

// Work on the pool does not hold its timers up: an item that waits for
// fires (a handler that waits on a sync, say) gets them.
TEST(ConcurrentQueueTimers, FiresGoOnWhileItemsWaitForThem) {
    auto pool = std::make_shared<ConcurrentThreadQueue>("org.sonarel.test.pool");
    std::atomic<int> fired{0}, waited{0};
    ThreadTimer timer(pool, pool);
    timer.setEventHandler([&] { fired++; });
    timer.schedule(1ms, 1ms, 0ms);
    timer.resume();
    ASSERT_TRUE(eventually([&] { return fired.load() >= 1; }));
    for (int i = 0; i < 3; ++i) {
        pool->async([&] {
            // Each item measures from the count it finds, so it needs three new fires while it
            // occupies a pool thread. Fires that waited for items to finish would not arrive.
            const int from = fired.load();
            if (eventually([&] { return fired.load() >= from + 3; })) waited++;
        });
    }
    ThreadTimer nested(pool, pool);
    std::atomic<int> nestedRuns{0};
    // The handler blocks on a sync to the very pool that fired it, so the pool must run that item
    // while the fire is still in progress.
    nested.setEventHandler([&] { pool->sync([&] { nestedRuns++; }); });
    nested.schedule(1ms, 0ms, 0ms);
    nested.resume();
    EXPECT_TRUE(eventually([&] { return waited.load() == 3 && nestedRuns.load() == 1; }));
    timer.cancel();
    pool->shutdown();
}

}  // namespace
}  // namespace sonarel::posix
