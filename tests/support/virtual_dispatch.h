#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dispatch.h"

namespace sonarel::testing {

class ConsoleModel;

// Thrown by VirtualDispatch::main(): a test cannot park its only thread, so
// entering the main loop hands control back to the test instead.
struct MainLoopEntered : std::runtime_error {
    MainLoopEntered() : std::runtime_error("dispatch main loop entered") {}
};

// Deterministic, single-threaded dispatch on a virtual clock. Work submitted
// to any queue waits until the test runs it: runUntilIdle() runs every item,
// oldest first across all queues, including items submitted meanwhile;
// advanceBy() moves the clock, firing timers in deadline order and running
// the work they cause at the moment it is due. `sync` runs the queue's
// earlier items and then the work, inline.
//
// With a ConsoleModel, its wall clock moves forward with virtual time; the
// test can still set it independently (back, for instance).
class VirtualDispatch : public Dispatch {
public:
    explicit VirtualDispatch(ConsoleModel* console = nullptr);
    ~VirtualDispatch() override;

    std::shared_ptr<DispatchQueue> createSerialQueue(std::string label) override;
    std::shared_ptr<DispatchQueue> globalQueue() override;
    std::shared_ptr<DispatchTimer> createTimer(std::shared_ptr<DispatchQueue> queue) override;
    [[noreturn]] void main() override;

    // Runs queued work until none is left; returns the number of items run.
    std::size_t runUntilIdle();
    // Moves virtual time forward by `span`, running due timers and queued
    // work along the way, and everything left queued at the end.
    void advanceBy(std::chrono::milliseconds span);
    // Milliseconds on the virtual monotonic clock (0 at construction).
    std::int64_t nowMs() const { return now_; }

    // Items waiting on all queues.
    std::size_t pendingWork() const;
    // Timers that are resumed, not cancelled and have a deadline to come.
    std::size_t armedTimers() const;

    struct Queue;
    struct Timer;

private:
    friend struct Queue;
    friend struct Timer;

    void enqueue(Queue& queue, std::function<void()> work);
    void syncOn(Queue& queue, std::function<void()> work);
    void runItem(Queue& queue);
    static void runCounted(Queue& queue, const std::function<void()>& work);
    void arm(const std::shared_ptr<Timer>& timer);
    void moveClockTo(std::int64_t ms);

    ConsoleModel* console_;
    std::int64_t now_ = 0;
    std::uint64_t nextItem_ = 0;
    std::uint64_t nextArm_ = 0;
    std::vector<std::shared_ptr<Queue>> queues_;
    std::shared_ptr<Queue> global_;
    // Armed timers by (deadline, order of arming).
    std::map<std::pair<std::int64_t, std::uint64_t>, std::shared_ptr<Timer>> timers_;
};

}  // namespace sonarel::testing
