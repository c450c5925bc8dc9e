#include "posix/deadline_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace sonarel::posix {
namespace {

using Outcome = DeadlineWorker::Outcome;
using namespace std::chrono_literals;

Deadline in(std::chrono::milliseconds delay) { return std::chrono::steady_clock::now() + delay; }

TEST(DeadlineWorker, WaitsForAJobThatReturnsInTime) {
    DeadlineWorker worker;
    int answer = 0;
    EXPECT_EQ(worker.run([&] { answer = 42; }, in(5s)), Outcome::done);
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(worker.run([&] { answer = 43; }, in(5s)), Outcome::done);
    EXPECT_EQ(answer, 43);
}

// A job stuck in a call that never returns costs one deadline; runs after it
// are refused at once until it has returned, then work again.
TEST(DeadlineWorker, GivesUpOnAStuckJobAndRefusesRunsUntilItReturns) {
    DeadlineWorker worker;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(worker.run([released] { released.wait(); }, in(50ms)), Outcome::missed);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 50ms);

    std::atomic<bool> ran{false};
    EXPECT_EQ(worker.run([&] { ran = true; }, in(5s)), Outcome::busy);
    EXPECT_EQ(worker.run([&] { ran = true; }, std::nullopt), Outcome::busy);

    release.set_value();
    Outcome outcome = Outcome::busy;
    for (int i = 0; i < 500 && outcome == Outcome::busy; ++i) {
        outcome = worker.run([&] { ran = true; }, in(5s));
        if (outcome == Outcome::busy) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(outcome, Outcome::done);
    EXPECT_TRUE(ran);
}

TEST(DeadlineWorker, RunsInTheBackgroundWithoutADeadline) {
    DeadlineWorker worker;
    std::promise<void> ran;
    auto done = ran.get_future();
    EXPECT_EQ(worker.run([&ran] { ran.set_value(); }, std::nullopt), Outcome::started);
    EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

// Dropping the worker while a job is stuck neither waits for it nor breaks
// the job, which finishes on its own thread.
TEST(DeadlineWorker, IsDroppedWithoutWaitingForAStuckJob) {
    auto finished = std::make_shared<std::promise<void>>();
    auto finishedFuture = finished->get_future();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
        DeadlineWorker worker;
        EXPECT_EQ(worker.run(
                      [released, finished] {
                          released.wait();
                          finished->set_value();
                      },
                      in(10ms)),
                  Outcome::missed);
    }
    release.set_value();
    EXPECT_EQ(finishedFuture.wait_for(5s), std::future_status::ready);
}

// A caller may wait again, up to a deadline of its own, for a job that
// another run left under way.
TEST(DeadlineWorker, WaitsAgainForAJobUnderWay) {
    DeadlineWorker worker;
    EXPECT_FALSE(worker.busy());
    EXPECT_EQ(worker.wait(in(0ms)), Outcome::done);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    EXPECT_EQ(worker.run([released] { released.wait(); }, in(10ms)), Outcome::missed);
    EXPECT_TRUE(worker.busy());
    EXPECT_EQ(worker.wait(in(10ms)), Outcome::missed);

    release.set_value();
    EXPECT_EQ(worker.wait(in(5s)), Outcome::done);
    EXPECT_FALSE(worker.busy());
}

}  // namespace
}  // namespace sonarel::posix
