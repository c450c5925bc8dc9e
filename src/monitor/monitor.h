#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "startup/options.h"

namespace sonarel {

class EventStream;

// The long-running watcher of monitoring mode. All its work runs on its own
// serial queue, so its fields need no lock. Callbacks hold it weakly.
class Monitor : public std::enable_shared_from_this<Monitor> {
public:
    Monitor(Options options, bool processObjects, Platform& platform, EventStream& stream);

    // Resets the run loop, registers the system listeners and queues the
    // initial step. Call once, on the main thread, on a shared Monitor.
    void start();

private:
    Options options_;
    bool processObjects_;
    Platform& platform_;
    EventStream& stream_;
};

}  // namespace sonarel
