#include <chrono>

#include "monitor/monitor.h"
#include "monitor/time_arithmetic.h"
#include "output/event_stream.h"

namespace sonarel {

void Monitor::openFastWindow() { boostUntil_ = saturatingAdd(stream_.nowMs(), options_.fastWindowMs); }

void Monitor::schedule(std::int64_t afterMs) {
    // Cancelled here, on the queue that runs its handler, the pending tick
    // cannot run any more.
    if (timer_) timer_->cancel();
    auto timer = platform_.dispatch.createTimer(queue_);
    timer->schedule(std::chrono::milliseconds(afterMs), std::chrono::milliseconds(0),
                    std::chrono::milliseconds(0));
    timer->setEventHandler([weak = weak_from_this()] {
        if (auto monitor = weak.lock()) monitor->tick("poll", false);
    });
    timer->resume();
    timer_ = std::move(timer);
}

}  // namespace sonarel
