// Declarations for checking only, never linked: the window list services of
// CoreGraphics (CGWindow.h) that src/macos uses. See check_prelude.h.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t CGWindowID;
typedef uint32_t CGWindowListOption;
enum {
    kCGWindowListOptionAll = 0,
    kCGWindowListExcludeDesktopElements = (1 << 4),
};
#define kCGNullWindowID ((CGWindowID)0)

// One dictionary per window, or NULL; the caller owns the array.
CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption option,
                                      CGWindowID relativeToWindow) CF_RETURNS_RETAINED;

// Keys of a window's dictionary.
extern const CFStringRef kCGWindowLayer;      // CFNumber, kCFNumberIntType
extern const CFStringRef kCGWindowName;       // CFString, optional
extern const CFStringRef kCGWindowOwnerPID;   // CFNumber, kCFNumberIntType
extern const CFStringRef kCGWindowOwnerName;  // CFString, optional

#ifdef __cplusplus
}
#endif
