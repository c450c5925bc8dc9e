#include "posix/timers.h"

#include <utility>

namespace sonarel::posix {

using std::chrono::milliseconds;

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
