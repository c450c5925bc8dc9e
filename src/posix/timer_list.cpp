#include "posix/timer_list.h"

#include <utility>

namespace sonarel::posix {

using std::chrono::milliseconds;

std::optional<SteadyTime> saturatingDeadline(SteadyTime from, milliseconds after) {
    if (after < milliseconds::zero()) after = milliseconds::zero();
    const auto room = std::chrono::duration_cast<milliseconds>(SteadyTime::max() - from);
    if (after >= room) return std::nullopt;
    return from + after;
}

void TimerCore::fire(std::uint64_t firedGeneration) {
    std::shared_ptr<const std::function<void()>> current;
    {
        std::lock_guard lock(mutex);
        if (waitingFire == firedGeneration) waitingFire = 0;
        if (cancelled || firedGeneration != generation) return;
        current = handler;
    }
    if (current && *current) (*current)();
}

bool TimerList::arm(std::shared_ptr<TimerCore> core, std::uint64_t generation, SteadyTime deadline,
                    std::vector<std::shared_ptr<TimerCore>>& released) {
    {
        // A timer cancelled or scheduled again since the caller read it is
        // not held for this deadline: the later call decides.
        std::lock_guard coreLock(core->mutex);
        if (core->cancelled || core->generation != generation) return false;
    }
    disarm(*core, released);
    return place(deadline, Armed{std::move(core), generation});
}

void TimerList::disarm(const TimerCore& core, std::vector<std::shared_ptr<TimerCore>>& released) {
    const auto found = entryOf_.find(&core);
    if (found == entryOf_.end()) return;
    released.push_back(std::move(found->second->second.core));
    armed_.erase(found->second);
    entryOf_.erase(found);
}

bool TimerList::place(SteadyTime deadline, Armed armed) {
    const TimerCore* core = armed.core.get();
    const auto placed = armed_.emplace(deadline, std::move(armed));
    entryOf_[core] = placed;
    return placed == armed_.begin();
}

void TimerList::takeDue(SteadyTime now, std::vector<Fire>& due,
                        std::vector<std::shared_ptr<TimerCore>>& released) {
    while (!armed_.empty() && armed_.begin()->first <= now) {
        auto node = armed_.extract(armed_.begin());
        const SteadyTime deadline = node.key();
        Armed& entry = node.mapped();
        entryOf_.erase(entry.core.get());
        std::lock_guard coreLock(entry.core->mutex);
        TimerCore& core = *entry.core;
        if (core.cancelled || entry.generation != core.generation) {
            released.push_back(std::move(entry.core));
            continue;
        }
        if (core.interval > milliseconds::zero()) {
            // A repeating timer that fell behind fires once, then keeps its
            // period from now.
            auto following = saturatingDeadline(deadline, core.interval);
            if (following && *following <= now) following = saturatingDeadline(now, core.interval);
            if (following) place(*following, Armed{entry.core, entry.generation});
        }
        if (core.waitingFire == entry.generation) {
            released.push_back(std::move(entry.core));  // merged into the fire still waiting
            continue;
        }
        core.waitingFire = entry.generation;
        due.push_back(Fire{std::move(entry.core), entry.generation});
    }
}

void TimerList::clear(std::vector<std::shared_ptr<TimerCore>>& released) {
    for (auto& [deadline, entry] : armed_) released.push_back(std::move(entry.core));
    armed_.clear();
    entryOf_.clear();
}

}  // namespace sonarel::posix
