#include "posix/dispatch.h"

#include <unistd.h>

#include <algorithm>

#include "posix/queues.h"
#include "posix/timers.h"

namespace sonarel::posix {

ThreadDispatch::ThreadDispatch() : global_(std::make_shared<ConcurrentThreadQueue>("global")) {}

ThreadDispatch::~ThreadDispatch() {
    std::vector<std::shared_ptr<SerialWorker>> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker->shutdown();
    global_->shutdown();
}

std::shared_ptr<DispatchQueue> ThreadDispatch::createSerialQueue(std::string label) {
    auto worker = std::make_shared<SerialWorker>(std::move(label));
    std::vector<std::shared_ptr<SerialWorker>> done;
    {
        std::lock_guard lock(mutex_);
        auto finished = std::stable_partition(workers_.begin(), workers_.end(),
                                              [](const auto& w) { return !w->finished(); });
        done.assign(std::make_move_iterator(finished), std::make_move_iterator(workers_.end()));
        workers_.erase(finished, workers_.end());
        workers_.push_back(worker);
    }
    return std::make_shared<SerialThreadQueue>(std::move(worker));
}

std::shared_ptr<DispatchQueue> ThreadDispatch::globalQueue() {
    // The handle shares the pool's lifetime; the dispatch shuts the pool down.
    return global_;
}

std::shared_ptr<DispatchTimer> ThreadDispatch::createTimer(std::shared_ptr<DispatchQueue> queue) {
    // A timer on one of our serial queues is held by the thread that runs
    // that queue, so a fire wakes that thread alone; the pool holds the rest.
    std::shared_ptr<TimerHost> host = global_;
    if (const auto* serial = dynamic_cast<const SerialThreadQueue*>(queue.get())) host = serial->worker();
    return std::make_shared<ThreadTimer>(std::move(queue), std::move(host));
}

void ThreadDispatch::main() {
    for (;;) ::pause();
}

}  // namespace sonarel::posix
