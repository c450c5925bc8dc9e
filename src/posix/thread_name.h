#pragma once

#include <string_view>

namespace sonarel::posix {

// Names the calling thread for profilers and /proc (the first 15 bytes);
// a no-op where the system has no such call.
void nameThisThread(std::string_view name);

}  // namespace sonarel::posix
