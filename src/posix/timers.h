#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/dispatch.h"
#include "posix/timer_list.h"

namespace sonarel::posix {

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
