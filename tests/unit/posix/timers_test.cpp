#include "posix/timers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "posix/queues.h"

namespace sonarel::posix {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// A serial queue's thread holds the queue's timers until their deadlines.
class TimersHeldByTheirQueue : public ::testing::Test {
protected:
    std::shared_ptr<ThreadTimer> armed(milliseconds deadline, milliseconds interval = 0ms) {
        auto timer = std::make_shared<ThreadTimer>(queue, worker);
        timer->setEventHandler([this] { fired++; });
        timer->schedule(deadline, interval, 0ms);
        timer->resume();
        return timer;
    }

    // Stops the firing and joins the worker here, on the test's thread: a
    // handler still queued may hold the last reference to its timer, and so
    // to the queue, and the worker must not end up destroyed on itself.
    ~TimersHeldByTheirQueue() override { worker->shutdown(); }

    std::atomic<int> fired{0};
    std::shared_ptr<SerialWorker> worker = std::make_shared<SerialWorker>("org.sonarel.test.held");
    std::shared_ptr<DispatchQueue> queue = std::make_shared<SerialThreadQueue>(worker);
};

// The monitor cancels its pending poll and arms a new one on every tick: the
// cancelled timers must not wait in the schedule for their old deadlines.
TEST_F(TimersHeldByTheirQueue, CancelledTimersLeaveAtOnce) {
    const auto watch = armed(1h, 1h);
    for (int tick = 0; tick < 1000; ++tick) armed(1h)->cancel();
    EXPECT_EQ(worker->armedCount(), 1u);
    watch->cancel();
    EXPECT_EQ(worker->armedCount(), 0u);
}

TEST_F(TimersHeldByTheirQueue, RescheduledTimerHoldsOnlyItsNewDeadline) {
    const auto timer = armed(1h);
    for (int i = 0; i < 1000; ++i) timer->schedule(1h + milliseconds(i), 0ms, 0ms);
    EXPECT_EQ(worker->armedCount(), 1u);
    timer->schedule(milliseconds::max(), 0ms, 0ms);  // never
    EXPECT_EQ(worker->armedCount(), 0u);
    timer->schedule(1h, 0ms, 0ms);
    EXPECT_EQ(worker->armedCount(), 1u);
}

TEST_F(TimersHeldByTheirQueue, FiredOneShotLeavesAndRepeatingStaysOnce) {
    const auto once = armed(1ms);
    const auto repeating = armed(1ms, 1ms);
    ASSERT_TRUE([&] {
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            if (fired.load() >= 5) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }());
    EXPECT_EQ(worker->armedCount(), 1u);
    repeating->cancel();
    EXPECT_EQ(worker->armedCount(), 0u);
}

// A queue kept busy does not pile up a repeating timer's fires: the
// deadlines that pass while one fire waits merge into it.
TEST_F(TimersHeldByTheirQueue, DeadlinesThatPassWhileAFireWaitsMergeIntoIt) {
    std::atomic<bool> blocked{true};
    queue->async([&] {
        while (blocked.load()) std::this_thread::sleep_for(1ms);
    });
    const auto timer = armed(1ms, 1ms);
    std::this_thread::sleep_for(200ms);  // some 200 deadlines pass
    EXPECT_EQ(fired.load(), 0);
    const auto unblocked = std::chrono::steady_clock::now();
    blocked = false;
    for (auto until = unblocked + 10s; fired.load() == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    int firedBeforeSync = -1;
    queue->sync([&] { firedBeforeSync = fired.load(); });
    // One fire for all the deadlines that passed while the queue was busy,
    // and at most one for each deadline since (a loaded machine may take a
    // while to get to the sync).
    const auto since = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - unblocked);
    EXPECT_GE(firedBeforeSync, 1);
    EXPECT_LE(firedBeforeSync, 2 + since.count());
    timer->cancel();
}

}  // namespace
}  // namespace sonarel::posix
