#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <optional>
#include <string>

namespace sonarel::macos {

// The full text of a CoreFoundation string as UTF-8 (unpaired surrogates
// become U+FFFD). Does not take ownership.
std::string utf8FromCFString(CFStringRef string);

// The text of `value` when it is a CoreFoundation string, else nullopt.
std::optional<std::string> stringValue(CFTypeRef value);

}  // namespace sonarel::macos
