#include "startup/one_shot.h"

#include <cstdlib>

namespace sonarel {

void runOneShot(const Options&, bool, Platform& platform, EventStream&) {
    platform.processes.exit(0);
    std::abort();  // not reached: exit does not return
}

}  // namespace sonarel
