#include "posix/deadline_worker.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "posix/thread_name.h"

namespace sonarel::posix {

struct DeadlineWorker::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> job;  // set while a job waits for the thread
    bool busy = false;          // from a run until its job has returned
    bool stopping = false;
    bool threadStarted = false;

    void serve() {
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [this] { return stopping || job; });
            if (!job) return;
            std::function<void()> current = std::move(job);
            job = nullptr;
            lock.unlock();
            current();
            current = nullptr;
            lock.lock();
            busy = false;
            // Notified unlocked, so that a waiter that wakes does not sleep
            // again at once on the lock.
            lock.unlock();
            changed.notify_all();
            lock.lock();
            if (stopping) return;
        }
    }
};

DeadlineWorker::DeadlineWorker() : shared_(std::make_shared<Shared>()) {}

DeadlineWorker::~DeadlineWorker() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->changed.notify_all();
}

DeadlineWorker::Outcome DeadlineWorker::run(std::function<void()> job, std::optional<Deadline> deadline) {
    std::unique_lock lock(shared_->mutex);
    if (shared_->busy) return Outcome::busy;
    shared_->busy = true;
    shared_->job = std::move(job);
    if (!shared_->threadStarted) {
        // Started with the first job, so that a source never asked costs no
        // thread. The thread shares the state, so it may outlive the worker
        // while a job that does not return holds it.
        shared_->threadStarted = true;
        std::thread([shared = shared_] {
            nameThisThread("deadline");
            shared->serve();
        }).detach();
    }
    // The thread is woken with the lock free, so that it does not sleep
    // again on it at once.
    lock.unlock();
    shared_->changed.notify_all();
    if (!deadline) return Outcome::started;
    lock.lock();
    const bool returned = shared_->changed.wait_until(lock, *deadline, [this] { return !shared_->busy; });
    return returned ? Outcome::done : Outcome::missed;
}

DeadlineWorker::Outcome DeadlineWorker::wait(Deadline deadline) {
    std::unique_lock lock(shared_->mutex);
    const bool returned = shared_->changed.wait_until(lock, deadline, [this] { return !shared_->busy; });
    return returned ? Outcome::done : Outcome::missed;
}

bool DeadlineWorker::busy() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->busy;
}

}  // namespace sonarel::posix
