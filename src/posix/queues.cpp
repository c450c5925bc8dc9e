#include "posix/queues.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <vector>

#include "platform/console.h"
#include "posix/console.h"
#include "posix/thread_name.h"

namespace sonarel::posix {
namespace {

// Runs the oldest item with the lock released. Whatever the item captured is
// released before the lock is taken again, and so before the next item runs.
void runOldest(std::unique_lock<std::mutex>& lock, std::deque<std::function<void()>>& items) {
    std::function<void()> work = std::move(items.front());
    items.pop_front();
    lock.unlock();
    work();
    work = nullptr;
    lock.lock();
}

// The thread's name: the last part of the queue's label ("monitor" for
// "org.sonarel.helper.monitor").
std::string threadNameFor(const std::string& label) {
    const auto dot = label.rfind('.');
    return dot == std::string::npos ? label : label.substr(dot + 1);
}

// Cores let go of by a timer list hold handles on queues; the last handle
// on a serial queue takes its worker's lock, so they go with it unlocked.
void releaseUnlocked(std::unique_lock<std::mutex>& lock, std::vector<std::shared_ptr<TimerCore>>& released) {
    if (released.empty()) return;
    lock.unlock();
    released.clear();
    lock.lock();
}

}  // namespace

SerialWorker::SerialWorker(std::string label) : label_(std::move(label)), thread_([this] { run(); }) {}

SerialWorker::~SerialWorker() { shutdown(); }

void SerialWorker::submit(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        items_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialWorker::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    wake_.notify_one();
}

void SerialWorker::shutdown() {
    std::deque<std::function<void()>> dropped;
    std::vector<std::shared_ptr<TimerCore>> droppedTimers;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(items_);
        timers_.clear(droppedTimers);
    }
    wake_.notify_one();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    // `dropped` may hold the last references to objects whose destructors
    // submit work; they are destroyed here, outside the lock.
}

bool SerialWorker::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

bool SerialWorker::isCurrentThread() const { return thread_.get_id() == std::this_thread::get_id(); }

void SerialWorker::arm(std::shared_ptr<TimerCore> core, std::uint64_t generation, SteadyTime deadline) {
    std::vector<std::shared_ptr<TimerCore>> released;  // let go of outside the lock
    bool earliest;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        earliest = timers_.arm(std::move(core), generation, deadline, released);
    }
    if (earliest) wake_.notify_one();
}

void SerialWorker::disarm(const TimerCore& core) {
    std::vector<std::shared_ptr<TimerCore>> released;
    std::lock_guard lock(mutex_);
    timers_.disarm(core, released);
}

std::size_t SerialWorker::armedCount() {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

void SerialWorker::run() {
    nameThisThread(threadNameFor(label_));
    std::vector<TimerList::Fire> due;
    std::vector<std::shared_ptr<TimerCore>> released;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) break;
        if (!timers_.empty() && timers_.earliest() <= std::chrono::steady_clock::now()) {
            // Fires queue behind the items already there, as fires handed
            // over at their deadlines would.
            timers_.takeDue(std::chrono::steady_clock::now(), due, released);
            for (auto& fire : due) items_.emplace_back(std::move(fire));
            due.clear();
            releaseUnlocked(lock, released);
            continue;
        }
        if (!items_.empty()) {
            runOldest(lock, items_);
            continue;
        }
        if (released_ && timers_.empty()) break;
        if (timers_.empty()) {
            wake_.wait(lock);
        } else {
            wake_.wait_until(lock, timers_.earliest());
        }
    }
    finished_ = true;
}

void SerialThreadQueue::async(std::function<void()> work) { worker_->submit(std::move(work)); }

void SerialThreadQueue::sync(std::function<void()> work) {
    if (worker_->isCurrentThread()) {
        std::string line(diagnosticPrefix);
        line.append("sync on serial queue ").append(label()).append(" from itself would never return\n");
        writeWhole(STDERR_FILENO, line);
        std::abort();
    }
    syncOn(*this, std::move(work));
}

ConcurrentThreadQueue::ConcurrentThreadQueue(std::string label, std::size_t maxThreads)
    : label_(std::move(label)), maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

ConcurrentThreadQueue::~ConcurrentThreadQueue() { shutdown(); }

void ConcurrentThreadQueue::async(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    items_.push_back(std::move(work));
    offer();
}

void ConcurrentThreadQueue::offer() {
    const std::size_t plain = idle_ - (watching_ ? 1 : 0);
    // The timer watch takes work only while no timer needs it, or when the
    // pool can grow no more.
    const bool watchFree = watching_ && (timers_.empty() || threads_.size() >= maxThreads_);
    const std::size_t available = plain + (watchFree ? 1 : 0);
    if (available >= items_.size() || threads_.size() >= maxThreads_) {
        if (plain > 0) wake_.notify_one();
        if (watchFree && items_.size() > plain) timerWake_.notify_one();
    } else {
        threads_.emplace_back([this] { run(); });
    }
}

void ConcurrentThreadQueue::sync(std::function<void()> work) { syncOn(*this, std::move(work)); }

void ConcurrentThreadQueue::shutdown() {
    std::vector<std::thread> threads;
    std::deque<std::function<void()>> dropped;
    std::vector<std::shared_ptr<TimerCore>> droppedTimers;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
        dropped.swap(items_);
        timers_.clear(droppedTimers);
    }
    wake_.notify_all();
    timerWake_.notify_all();
    for (auto& thread : threads) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

void ConcurrentThreadQueue::arm(std::shared_ptr<TimerCore> core, std::uint64_t generation,
                                SteadyTime deadline) {
    std::vector<std::shared_ptr<TimerCore>> released;  // let go of outside the lock
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    const bool earliest = timers_.arm(std::move(core), generation, deadline, released);
    if (watching_) {
        if (earliest) timerWake_.notify_one();
    } else if (idle_ > 0) {
        wake_.notify_one();  // an idle thread takes up the watch
    } else if (threads_.empty()) {
        // The watch thread starts with the timer, not at its first fire.
        threads_.emplace_back([this] { run(); });
    }
}

void ConcurrentThreadQueue::disarm(const TimerCore& core) {
    std::vector<std::shared_ptr<TimerCore>> released;
    std::lock_guard lock(mutex_);
    timers_.disarm(core, released);
}

std::size_t ConcurrentThreadQueue::threadCount() {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

std::function<void()> ConcurrentThreadQueue::onItsQueue(TimerList::Fire fire) const {
    if (fire.core->queue.get() == static_cast<const DispatchQueue*>(this)) return fire;
    return [fire = std::move(fire)] {
        const auto queue = fire.core->queue;
        queue->async(fire);
    };
}

void ConcurrentThreadQueue::run() {
    nameThisThread(label_);
    std::vector<TimerList::Fire> due;
    std::vector<std::shared_ptr<TimerCore>> released;
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        for (;;) {
            if (stopping_) {
                --idle_;
                return;
            }
            if (!timers_.empty() && timers_.earliest() <= std::chrono::steady_clock::now()) {
                timers_.takeDue(std::chrono::steady_clock::now(), due, released);
                for (auto& fire : due) items_.emplace_back(onItsQueue(std::move(fire)));
                due.clear();
                if (items_.size() > 1) offer();
                releaseUnlocked(lock, released);
                continue;
            }
            if (!items_.empty()) break;
            if (!watching_) {
                watching_ = true;
                if (timers_.empty()) {
                    timerWake_.wait(lock);
                } else {
                    timerWake_.wait_until(lock, timers_.earliest());
                }
                watching_ = false;
            } else {
                wake_.wait(lock);
            }
        }
        --idle_;
        // Another idle thread takes up the watch while this one works.
        if (!timers_.empty() && !watching_ && idle_ > 0) wake_.notify_one();
        runOldest(lock, items_);
    }
}

namespace {

struct SyncState {
    std::mutex mutex;
    std::condition_variable settled;
    bool done = false;
    std::exception_ptr failure;
};

// Destroyed with the last copy of the submitted item, whether the item ran
// or was dropped by a shutdown, so the waiter never waits for nothing.
struct SyncCompletion {
    explicit SyncCompletion(std::shared_ptr<SyncState> s) : state(std::move(s)) {}
    std::shared_ptr<SyncState> state;
    ~SyncCompletion() {
        {
            std::lock_guard lock(state->mutex);
            state->done = true;
        }
        // The waiter holds the state too; woken with the lock free, it does
        // not sleep again on the lock at once.
        state->settled.notify_all();
    }
};

}  // namespace

void syncOn(DispatchQueue& queue, std::function<void()> work) {
    auto state = std::make_shared<SyncState>();
    auto completion = std::make_shared<SyncCompletion>(state);
    queue.async([completion = std::move(completion), &work] {
        try {
            work();
        } catch (...) {
            completion->state->failure = std::current_exception();
        }
    });
    std::unique_lock lock(state->mutex);
    state->settled.wait(lock, [&] { return state->done; });
    if (state->failure) std::rethrow_exception(state->failure);
}

}  // namespace sonarel::posix
