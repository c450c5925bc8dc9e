#pragma once

#include "options/options.h"
#include "platform/platform.h"

namespace sonarel {

class EventStream;

// Sweeps once, writes one "clients" event and ends the process with status 0.
[[noreturn]] void runOneShot(const Options& options, bool processObjects, Platform& platform,
                             EventStream& stream);

}  // namespace sonarel
