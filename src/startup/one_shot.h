#pragma once

#include "options/options.h"
#include "platform/platform.h"

namespace sonarel {

class EventStream;
class WindowList;

// Sweeps once, writes one "clients" event and ends the process with status 0.
// The windows come from `windows`: the platform's list, or a listing already
// taken at start.
[[noreturn]] void runOneShot(const Options& options, bool processObjects, Platform& platform,
                             EventStream& stream, WindowList& windows);
[[noreturn]] void runOneShot(const Options& options, bool processObjects, Platform& platform,
                             EventStream& stream);

}  // namespace sonarel
