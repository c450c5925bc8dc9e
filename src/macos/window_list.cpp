#include "macos/window_list.h"

#include <CoreGraphics/CGWindow.h>

#include "macos/cf_owned.h"
#include "macos/cf_string.h"

namespace sonarel::macos {
namespace {

// An integral CFNumber that fits 64 bits; nullopt for anything else.
std::optional<std::int64_t> integerValue(CFTypeRef value) {
    if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID()) return std::nullopt;
    const auto number = static_cast<CFNumberRef>(value);
    if (CFNumberIsFloatType(number)) return std::nullopt;
    SInt64 integer = 0;
    if (!CFNumberGetValue(number, kCFNumberSInt64Type, &integer)) return std::nullopt;
    return static_cast<std::int64_t>(integer);
}

// The dictionary's values are the dictionary's: read, never released.
WindowEntry entryOf(CFDictionaryRef window) {
    WindowEntry entry;
    entry.layer = integerValue(CFDictionaryGetValue(window, kCGWindowLayer));
    const CFTypeRef name = CFDictionaryGetValue(window, kCGWindowName);
    entry.hasName = name != nullptr;
    entry.name = stringValue(name);
    entry.ownerPid = integerValue(CFDictionaryGetValue(window, kCGWindowOwnerPID));
    entry.ownerName = stringValue(CFDictionaryGetValue(window, kCGWindowOwnerName));
    return entry;
}

}  // namespace

std::optional<std::vector<WindowEntry>> WindowServerList::listWindows() {
    const CFOwned<CFArrayRef> windows(CGWindowListCopyWindowInfo(
        kCGWindowListOptionAll | kCGWindowListExcludeDesktopElements, kCGNullWindowID));
    if (!windows || CFGetTypeID(windows.get()) != CFArrayGetTypeID()) return std::nullopt;
    const CFIndex count = CFArrayGetCount(windows.get());
    std::vector<WindowEntry> entries;
    entries.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (CFIndex i = 0; i < count; ++i) {
        const void* window = CFArrayGetValueAtIndex(windows.get(), i);
        // A list that is not all dictionaries is not a window list.
        if (window == nullptr || CFGetTypeID(window) != CFDictionaryGetTypeID()) return std::nullopt;
        entries.push_back(entryOf(static_cast<CFDictionaryRef>(window)));
    }
    return entries;
}

}  // namespace sonarel::macos
