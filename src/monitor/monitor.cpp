#include "monitor/monitor.h"

namespace sonarel {

Monitor::Monitor(Options options, bool processObjects, Platform& platform, EventStream& stream)
    : options_(std::move(options)), processObjects_(processObjects), platform_(platform), stream_(stream) {}

void Monitor::start() {}

}  // namespace sonarel
