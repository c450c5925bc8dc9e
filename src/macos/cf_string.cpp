#include "macos/cf_string.h"

#include <cstdint>
#include <vector>

#include "text/utf16.h"

namespace sonarel::macos {

std::string utf8FromCFString(CFStringRef string) {
    const CFIndex length = CFStringGetLength(string);
    if (length <= 0) return "";
    std::vector<UniChar> units(static_cast<std::size_t>(length));
    CFStringGetCharacters(string, CFRangeMake(0, length), units.data());
    return utf8FromUtf16(std::span<const std::uint16_t>(units.data(), units.size()));
}

std::optional<std::string> stringValue(CFTypeRef value) {
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return std::nullopt;
    return utf8FromCFString(static_cast<CFStringRef>(value));
}

}  // namespace sonarel::macos
