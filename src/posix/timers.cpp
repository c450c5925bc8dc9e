#include "posix/timers.h"

#include <utility>
#include <vector>

#include "posix/thread_name.h"

namespace sonarel::posix {

using std::chrono::milliseconds;

TimerScheduler::TimerScheduler()
    : thread_([this] {
          nameThisThread("timers");
          run();
      }) {}

TimerScheduler::~TimerScheduler() { shutdown(); }

void TimerScheduler::arm(std::shared_ptr<TimerCore> core, std::uint64_t generation, SteadyTime deadline) {
    std::vector<std::shared_ptr<TimerCore>> released;  // let go of outside the lock
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (armed_.arm(std::move(core), generation, deadline, released)) wake_.notify_one();
}

void TimerScheduler::disarm(const TimerCore& core) {
    std::vector<std::shared_ptr<TimerCore>> released;
    std::lock_guard lock(mutex_);
    armed_.disarm(core, released);
}

std::size_t TimerScheduler::armedCount() {
    std::lock_guard lock(mutex_);
    return armed_.size();
}

void TimerScheduler::shutdown() {
    std::vector<std::shared_ptr<TimerCore>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        armed_.clear(dropped);
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void TimerScheduler::run() {
    std::unique_lock lock(mutex_);
    std::vector<TimerList::Fire> due;
    std::vector<std::shared_ptr<TimerCore>> released;
    while (!stopping_) {
        if (armed_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const SteadyTime next = armed_.earliest();
        if (std::chrono::steady_clock::now() < next) {
            wake_.wait_until(lock, next);
            continue;
        }
        armed_.takeDue(std::chrono::steady_clock::now(), due, released);
        lock.unlock();
        for (auto& fire : due) {
            auto queue = fire.core->queue;
            queue->async(std::move(fire));
        }
        due.clear();
        released.clear();
        lock.lock();
    }
}

ThreadTimer::ThreadTimer(std::shared_ptr<DispatchQueue> queue, std::shared_ptr<TimerHost> host)
    : core_(std::make_shared<TimerCore>()), host_(std::move(host)) {
    core_->queue = std::move(queue);
}

ThreadTimer::~ThreadTimer() = default;

void ThreadTimer::schedule(milliseconds deadline, milliseconds interval, milliseconds) {
    std::optional<SteadyTime> first = saturatingDeadline(std::chrono::steady_clock::now(), deadline);
    std::uint64_t generation;
    {
        std::lock_guard lock(core_->mutex);
        if (core_->cancelled) return;
        core_->deadline = first;
        core_->interval = interval < milliseconds::zero() ? milliseconds::zero() : interval;
        core_->scheduled = true;
        generation = ++core_->generation;
        if (!core_->resumed) return;
    }
    // Host calls are made without the timer's lock: a host takes its own
    // lock first, then a timer's.
    if (first) {
        host_->arm(core_, generation, *first);
    } else {
        host_->disarm(*core_);
    }
}

void ThreadTimer::setEventHandler(std::function<void()> handler) {
    auto shared = std::make_shared<const std::function<void()>>(std::move(handler));
    std::lock_guard lock(core_->mutex);
    if (core_->cancelled) return;
    core_->handler = std::move(shared);
}

void ThreadTimer::resume() {
    SteadyTime first;
    std::uint64_t generation;
    {
        std::lock_guard lock(core_->mutex);
        if (core_->resumed || core_->cancelled) return;
        core_->resumed = true;
        if (!core_->scheduled || !core_->deadline) return;
        first = *core_->deadline;
        generation = core_->generation;
    }
    host_->arm(core_, generation, first);
}

void ThreadTimer::cancel() {
    std::shared_ptr<const std::function<void()>> handler;
    {
        std::lock_guard lock(core_->mutex);
        core_->cancelled = true;
        handler.swap(core_->handler);
    }
    host_->disarm(*core_);
    // The handler (and what it captured) is released outside the lock.
}

}  // namespace sonarel::posix
