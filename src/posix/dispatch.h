#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch.h"

namespace sonarel::posix {

class ConcurrentThreadQueue;
class SerialWorker;

// Dispatch on threads: a thread per serial queue (ending once the queue's
// handles are gone and its work is done) and a growing pool for the global
// queue. Each holds the timers of its queue and waits for their deadlines on
// the steady clock itself; the pool also holds timers on queues made
// elsewhere. Destroying it drops work that has not started and joins every
// thread.
class ThreadDispatch : public Dispatch {
public:
    ThreadDispatch();
    ~ThreadDispatch() override;

    ThreadDispatch(const ThreadDispatch&) = delete;
    ThreadDispatch& operator=(const ThreadDispatch&) = delete;

    std::shared_ptr<DispatchQueue> createSerialQueue(std::string label) override;
    std::shared_ptr<DispatchQueue> globalQueue() override;
    std::shared_ptr<DispatchTimer> createTimer(std::shared_ptr<DispatchQueue> queue) override;
    [[noreturn]] void main() override;

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<SerialWorker>> workers_;
    std::shared_ptr<ConcurrentThreadQueue> global_;
};

}  // namespace sonarel::posix
