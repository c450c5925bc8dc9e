#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sonarel {

// A queue of work items. A serial queue runs its items one at a time, in the
// order they were submitted, whoever submitted them.
class DispatchQueue {
public:
    virtual ~DispatchQueue() = default;

    virtual const std::string& label() const = 0;

    // Runs `work` later on the queue, after everything submitted before it.
    virtual void async(std::function<void()> work) = 0;

    // Runs `work` on the queue and returns once it has run. Must never be
    // called from the queue itself: the wait would never end.
    virtual void sync(std::function<void()> work) = 0;
};

// A timer whose handler runs on the queue it was created for. Deadlines are
// measured on the monotonic clock, so a change of the wall clock moves none.
// Once resumed, a timer runs until it is cancelled (a one-shot timer until
// it has fired), whether or not anyone still holds it. Scheduling again
// replaces the earlier deadline, fires already due included.
class DispatchTimer {
public:
    virtual ~DispatchTimer() = default;

    // First run `deadline` from now; then every `interval`, or only once when
    // `interval` is zero. A deadline too far away to represent never comes.
    virtual void schedule(std::chrono::milliseconds deadline, std::chrono::milliseconds interval,
                          std::chrono::milliseconds leeway) = 0;

    virtual void setEventHandler(std::function<void()> handler) = 0;

    // The timer counts only once resumed.
    virtual void resume() = 0;

    // Called on the handler's queue, guarantees the handler does not run
    // after the call returns. Called elsewhere, a run already under way may
    // still finish.
    virtual void cancel() = 0;
};

class Dispatch {
public:
    virtual ~Dispatch() = default;

    virtual std::shared_ptr<DispatchQueue> createSerialQueue(std::string label) = 0;

    // The process-wide concurrent queue of default priority.
    virtual std::shared_ptr<DispatchQueue> globalQueue() = 0;

    virtual std::shared_ptr<DispatchTimer> createTimer(std::shared_ptr<DispatchQueue> queue) = 0;

    // Parks the calling (main) thread for good; every queue keeps running.
    // The process then ends only by exit or a signal.
    [[noreturn]] virtual void main() = 0;
};

}  // namespace sonarel
