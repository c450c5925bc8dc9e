// Declarations for checking only, never linked: the few Foundation classes
// that src/macos uses from Objective-C++. See check_prelude.h.
#pragma once

#ifndef nil
#define nil nullptr
#endif

__attribute__((objc_root_class))
@interface NSObject
@end

@interface NSString : NSObject
// Valid while the string lives, at most until the enclosing autorelease pool drains.
@property(nullable, readonly) const char* UTF8String __attribute__((objc_returns_inner_pointer));
@end
