// Declarations for checking only, never linked: NSRunningApplication of
// AppKit, by process id. See check_prelude.h.
#pragma once

#import <Foundation/Foundation.h>
#include <sys/types.h>

@interface NSRunningApplication : NSObject
+ (nullable instancetype)runningApplicationWithProcessIdentifier:(pid_t)pid;
@property(nullable, readonly, copy) NSString* bundleIdentifier;
@end
