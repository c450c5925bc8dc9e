#include "startup/one_shot.h"

namespace sonarel {

void runOneShot(const Options&, bool, Platform& platform, EventStream&) { platform.processes.exit(0); }

}  // namespace sonarel
