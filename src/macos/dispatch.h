#pragma once

#include <dispatch/dispatch.h>

#include <memory>
#include <string>

#include "platform/dispatch.h"

namespace sonarel::macos {

// Dispatch over libdispatch: labelled serial queues, the default-priority
// global queue, and timer sources on the queues it made.
class LibDispatch : public Dispatch {
public:
    std::shared_ptr<DispatchQueue> createSerialQueue(std::string label) override;
    std::shared_ptr<DispatchQueue> globalQueue() override;
    // `queue` must be one of this dispatch's queues.
    std::shared_ptr<DispatchTimer> createTimer(std::shared_ptr<DispatchQueue> queue) override;
    [[noreturn]] void main() override;
};

// The libdispatch queue behind `queue`, or nullptr when it is not one of a
// LibDispatch's queues.
dispatch_queue_t nativeQueue(DispatchQueue& queue);

}  // namespace sonarel::macos
