#include "linux/pulse/library_log.h"

#include <cstdlib>
#include <initializer_list>

namespace sonarel::pulse {

void keepLibraryLogOffStandardError() {
    // The variables libpulse reads, once, when it first logs.
    for (const char* chosen : {"PULSE_LOG", "PULSE_LOG_SYSLOG", "PULSE_LOG_JOURNAL"}) {
        if (std::getenv(chosen)) return;
    }
    ::setenv("PULSE_LOG_SYSLOG", "1", 0);
}

}  // namespace sonarel::pulse
