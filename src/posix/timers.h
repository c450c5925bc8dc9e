#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dispatch.h"
#include "posix/timer_list.h"

namespace sonarel::posix {

// One thread that waits for the earliest armed deadline and hands each due
// timer's fire to the timer's queue: for queues that hold no timers of their
// own.
class TimerScheduler : public TimerHost {
public:
    TimerScheduler();
    ~TimerScheduler() override;

    TimerScheduler(const TimerScheduler&) = delete;
    TimerScheduler& operator=(const TimerScheduler&) = delete;

    void arm(std::shared_ptr<TimerCore> core, std::uint64_t generation, SteadyTime deadline) override;
    void disarm(const TimerCore& core) override;
    // Forgets every armed timer and joins the thread.
    void shutdown();

    // How many timers wait for a deadline.
    std::size_t armedCount();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    TimerList armed_;
    bool stopping_ = false;
    std::thread thread_;
};

// A timer source held by a host until its deadlines. Once resumed it keeps
// running until it is cancelled (or, for a one-shot timer, has fired), even
// if its handle is gone.
class ThreadTimer : public DispatchTimer {
public:
    ThreadTimer(std::shared_ptr<DispatchQueue> queue, std::shared_ptr<TimerHost> host);
    ~ThreadTimer() override;

    void schedule(std::chrono::milliseconds deadline, std::chrono::milliseconds interval,
                  std::chrono::milliseconds leeway) override;
    void setEventHandler(std::function<void()> handler) override;
    void resume() override;
    void cancel() override;

private:
    std::shared_ptr<TimerCore> core_;
    std::shared_ptr<TimerHost> host_;
};

}  // namespace sonarel::posix
