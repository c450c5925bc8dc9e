#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch.h"
#include "posix/timer_list.h"

namespace sonarel::posix {

// The work list and worker thread behind one serial queue. The worker runs
// the items one at a time in submission order; it ends once the queue's last
// handle is gone and nothing is left to run, or when the dispatch shuts down.
// It holds its queue's timers itself: it sleeps until the earliest deadline
// and queues the fire behind the items already there, so a fire wakes this
// one thread only.
class SerialWorker : public TimerHost {
public:
    explicit SerialWorker(std::string label);
    ~SerialWorker() override;

    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    const std::string& label() const { return label_; }
    void submit(std::function<void()> work);
    // Lets the worker end once its list is empty and no timer is armed.
    void release();
    // Drops what has not run yet, lets go of the armed timers and joins the
    // worker.
    void shutdown();
    bool finished() const;
    // The calling thread is running one of the queue's items.
    bool isCurrentThread() const;

    void arm(std::shared_ptr<TimerCore> core, std::uint64_t generation, SteadyTime deadline) override;
    void disarm(const TimerCore& core) override;
    // How many timers wait for a deadline.
    std::size_t armedCount();

private:
    void run();

    const std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> items_;
    TimerList timers_;
    bool released_ = false;
    bool stopping_ = false;
    bool finished_ = false;
    std::thread thread_;
};

// A handle on a serial queue; dropping the last handle releases the worker.
class SerialThreadQueue : public DispatchQueue {
public:
    explicit SerialThreadQueue(std::shared_ptr<SerialWorker> worker) : worker_(std::move(worker)) {}
    ~SerialThreadQueue() override { worker_->release(); }

    const std::string& label() const override { return worker_->label(); }
    void async(std::function<void()> work) override;
    // Runs `work` on the queue's own thread and waits for it; a sync from
    // that thread would wait for itself, and ends the process with a
    // diagnostic instead.
    void sync(std::function<void()> work) override;

    const std::shared_ptr<SerialWorker>& worker() const { return worker_; }

private:
    std::shared_ptr<SerialWorker> worker_;
};

// A concurrent queue on a pool of threads that grows while every thread is
// busy, so items that block one another (a sync from inside an item) cannot
// starve the pool. Idle threads stay for later items. The pool holds its
// queue's timers: one idle thread at a time sleeps until the earliest
// deadline and runs the fire itself; the others sleep until work comes. It
// also holds the timers of queues that have no thread of their own to hold
// them, and hands each of their fires to its queue.
class ConcurrentThreadQueue : public DispatchQueue, public TimerHost {
public:
    explicit ConcurrentThreadQueue(std::string label, std::size_t maxThreads = 64);
    ~ConcurrentThreadQueue() override;

    const std::string& label() const override { return label_; }
    void async(std::function<void()> work) override;
    void sync(std::function<void()> work) override;

    // Drops what has not run yet, lets go of the armed timers and joins
    // every thread.
    void shutdown();

    void arm(std::shared_ptr<TimerCore> core, std::uint64_t generation, SteadyTime deadline) override;
    void disarm(const TimerCore& core) override;
    // How many threads the pool has.
    std::size_t threadCount();

private:
    void run();
    // The fire itself for a timer on this queue; for a timer on another
    // queue, the hand-over of the fire to that queue.
    std::function<void()> onItsQueue(TimerList::Fire fire) const;
    // With the lock held: wakes or starts threads for the queued items.
    void offer();

    const std::string label_;
    const std::size_t maxThreads_;
    std::mutex mutex_;
    std::condition_variable wake_;       // idle threads other than the timer watch
    std::condition_variable timerWake_;  // the one idle thread that watches the timers
    std::deque<std::function<void()>> items_;
    TimerList timers_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;  // the timer watch included
    bool watching_ = false;
    bool stopping_ = false;
};

// Submits `work` to `queue` and waits until it has run.
void syncOn(DispatchQueue& queue, std::function<void()> work);

}  // namespace sonarel::posix
