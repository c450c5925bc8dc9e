#include "posix/queues.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>

#include "platform/console.h"
#include "posix/console.h"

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
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(items_);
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

void SerialWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || released_ || !items_.empty(); });
        if (stopping_ || (items_.empty() && released_)) break;
        runOldest(lock, items_);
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
    if (idle_ >= items_.size() || threads_.size() >= maxThreads_) {
        wake_.notify_one();
    } else {
        threads_.emplace_back([this] { run(); });
    }
}

void ConcurrentThreadQueue::sync(std::function<void()> work) { syncOn(*this, std::move(work)); }

void ConcurrentThreadQueue::shutdown() {
    std::vector<std::thread> threads;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
        dropped.swap(items_);
    }
    wake_.notify_all();
    for (auto& thread : threads) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

void ConcurrentThreadQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !items_.empty(); });
        --idle_;
        if (stopping_) return;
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
        std::lock_guard lock(state->mutex);
        state->done = true;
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
