#pragma once

#include <string>
#include <string_view>

namespace sonarel {

// Strings cross from the platform into the program as valid UTF-8: every
// maximal invalid subsequence (WHATWG / Unicode "best practice") becomes one
// U+FFFD.
std::string repairUtf8(std::string_view bytes);

bool isValidUtf8(std::string_view bytes);

}  // namespace sonarel
