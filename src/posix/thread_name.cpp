#include "posix/thread_name.h"

#include <pthread.h>

#include <string>

namespace sonarel::posix {

void nameThisThread(std::string_view name) {
    std::string shortened(name.substr(0, 15));
#if defined(__APPLE__)
    pthread_setname_np(shortened.c_str());
#else
    pthread_setname_np(pthread_self(), shortened.c_str());
#endif
}

}  // namespace sonarel::posix
