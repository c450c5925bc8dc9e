#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/dispatch.h"

namespace sonarel::posix {

using SteadyTime = std::chrono::steady_clock::time_point;

// `from` + `after`, or nullopt when the sum is past what the clock can hold.
// Negative offsets count as zero.
std::optional<SteadyTime> saturatingDeadline(SteadyTime from, std::chrono::milliseconds after);

// The state a timer shares with whoever holds it for a deadline and with its
// fires. A fire runs the handler only if, when it runs, the timer is not
// cancelled and has not been rescheduled since the fire was taken. A timer
// has at most one fire waiting on its queue, as with libdispatch: deadlines
// that pass while one waits are merged into it, so a queue that cannot keep
// up with a timer does not pile up its fires.
struct TimerCore {
    std::mutex mutex;
    std::shared_ptr<DispatchQueue> queue;
    std::shared_ptr<const std::function<void()>> handler;
    std::optional<SteadyTime> deadline;  // nullopt: never
    std::chrono::milliseconds interval{0};
    bool scheduled = false;
    bool resumed = false;
    bool cancelled = false;
    std::uint64_t generation = 0;
    std::uint64_t waitingFire = 0;  // the generation of the fire waiting on the queue; 0: none

    // Runs on the timer's queue.
    void fire(std::uint64_t firedGeneration);
};

// What holds armed timers until their deadlines: the thread that runs the
// timer's queue, or a pool that hands the fire to that queue.
class TimerHost {
public:
    virtual ~TimerHost() = default;
    // Holds the timer of that generation for `deadline`, in place of any
    // deadline it held it for before.
    virtual void arm(std::shared_ptr<TimerCore> core, std::uint64_t generation, SteadyTime deadline) = 0;
    // Lets go of the timer at once: a cancelled or rescheduled timer is not
    // held until its old deadline.
    virtual void disarm(const TimerCore& core) = 0;
};

// The armed timers of one host, earliest first. Not locked: its host's lock
// guards it, and every timer it lets go of is handed back to the caller, so
// that the last reference to one (and to its queue) goes outside that lock.
class TimerList {
public:
    struct Fire {
        std::shared_ptr<TimerCore> core;
        std::uint64_t generation;
        void operator()() const { core->fire(generation); }
    };

    // Holds `core` for `deadline` unless it was cancelled or scheduled again
    // since the caller read `generation`. True when it became the earliest.
    bool arm(std::shared_ptr<TimerCore> core, std::uint64_t generation, SteadyTime deadline,
             std::vector<std::shared_ptr<TimerCore>>& released);
    void disarm(const TimerCore& core, std::vector<std::shared_ptr<TimerCore>>& released);

    // Takes the fires due at `now`; a repeating timer is held again for its
    // next deadline.
    void takeDue(SteadyTime now, std::vector<Fire>& due, std::vector<std::shared_ptr<TimerCore>>& released);
    // Lets go of every timer.
    void clear(std::vector<std::shared_ptr<TimerCore>>& released);

    bool empty() const { return armed_.empty(); }
    std::size_t size() const { return armed_.size(); }
    SteadyTime earliest() const { return armed_.begin()->first; }

private:
    struct Armed {
        std::shared_ptr<TimerCore> core;
        std::uint64_t generation;
    };
    using Schedule = std::multimap<SteadyTime, Armed>;

    // True when the entry is the earliest.
    bool place(SteadyTime deadline, Armed armed);

    Schedule armed_;
    // Each armed timer's one entry in `armed_`.
    std::unordered_map<const TimerCore*, Schedule::iterator> entryOf_;
};

}  // namespace sonarel::posix
