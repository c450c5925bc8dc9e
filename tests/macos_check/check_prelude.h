// Declarations for checking only, never linked: they let scripts/check-macos.sh
// compile src/macos on a machine without Apple's SDK. Each declaration follows
// Apple's documented signature and value; only what src/macos uses is here.
#pragma once

#include <stdint.h>

// A four-character code: the 32-bit value of four ASCII characters, the first
// in the most significant byte, as Apple's headers write 'dev#'.
#define CHECK_FOUR_CHAR_CODE(a, b, c, d)                                       \
    ((uint32_t)(unsigned char)(a) << 24 | (uint32_t)(unsigned char)(b) << 16 | \
     (uint32_t)(unsigned char)(c) << 8 | (uint32_t)(unsigned char)(d))

typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef uint16_t UInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef int64_t SInt64;
typedef SInt32 OSStatus;
