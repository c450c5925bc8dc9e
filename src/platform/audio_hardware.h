#pragma once

// The audio hardware service as the program sees it: the operations of the
// macOS audio object API, with its object ids, four-character selectors and
// scopes, statuses, and property reads into caller-owned buffers. The shape
// is kept on purpose: on macOS the backing is a thin layer over the real
// calls (AudioObjectGetPropertyDataSize, AudioObjectGetPropertyData, ...),
// on Linux the sound-server backing answers the same selectors, and the
// logic that reads devices and process objects is one for both systems.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch.h"

namespace sonarel {

using AudioObjectID = std::uint32_t;
using OSStatus = std::int32_t;

struct AudioObjectPropertyAddress {
    std::uint32_t mSelector = 0;
    std::uint32_t mScope = 0;
    std::uint32_t mElement = 0;
};

// The 32-bit value of four ASCII characters, the first in the most
// significant byte: fourCharCode("dev#") == 0x64657623.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

constexpr AudioObjectID kAudioObjectUnknown = 0;
constexpr AudioObjectID kAudioObjectSystemObject = 1;
constexpr std::uint32_t kAudioObjectPropertyElementMain = 0;

constexpr std::uint32_t kAudioObjectPropertyScopeGlobal = fourCharCode("glob");
constexpr std::uint32_t kAudioObjectPropertyScopeInput = fourCharCode("inpt");

constexpr std::uint32_t kAudioHardwarePropertyDevices = fourCharCode("dev#");
constexpr std::uint32_t kAudioHardwarePropertyDefaultInputDevice = fourCharCode("dIn ");
constexpr std::uint32_t kAudioHardwarePropertyProcessObjectList = fourCharCode("prs#");
constexpr std::uint32_t kAudioHardwarePropertyRunLoop = fourCharCode("rnlp");
constexpr std::uint32_t kAudioDevicePropertyStreams = fourCharCode("stm#");
constexpr std::uint32_t kAudioDevicePropertyDeviceIsRunningSomewhere = fourCharCode("gone");
constexpr std::uint32_t kAudioProcessPropertyIsRunningInput = fourCharCode("piri");
constexpr std::uint32_t kAudioProcessPropertyPID = fourCharCode("ppid");
constexpr std::uint32_t kAudioProcessPropertyBundleID = fourCharCode("pbid");

// Statuses of the service. Any value other than 0 is a failure.
constexpr OSStatus kAudioHardwareNoError = 0;
constexpr OSStatus kAudioHardwareUnspecifiedError = fourCharCode("what");
constexpr OSStatus kAudioHardwareUnknownPropertyError = fourCharCode("who?");
constexpr OSStatus kAudioHardwareBadObjectError = fourCharCode("!obj");
constexpr OSStatus kAudioHardwareIllegalOperationError = fourCharCode("nope");
constexpr OSStatus kAudioHardwareBadPropertySizeError = fourCharCode("!siz");

// The value of a string property: a reference that the reader owns from the
// moment the read returns, and releases exactly once.
struct AudioString {
    std::string utf8;
};
using AudioStringRef = AudioString*;

inline void audioStringRelease(AudioStringRef string) { delete string; }

// A listener block. Blocks are compared by identity: removing a listener
// passes the very block that was added.
using AudioObjectPropertyListenerBlock =
    std::shared_ptr<const std::function<void(std::uint32_t, const AudioObjectPropertyAddress*)>>;

// The audio hardware service: audio objects named by id, with properties
// addressed by selector, scope and element. Every call returns a status.
class AudioHardware {
public:
    virtual ~AudioHardware() = default;

    // On success `outSize` is the number of bytes a read would return.
    virtual OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                         std::uint32_t qualifierSize, const void* qualifier,
                                         std::uint32_t& outSize) = 0;

    // `ioSize` is the buffer's size on entry. On success the buffer holds the
    // value; the program never reads the size that comes back.
    virtual OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                     std::uint32_t qualifierSize, const void* qualifier,
                                     std::uint32_t& ioSize, void* outData) = 0;

    virtual OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                     std::uint32_t qualifierSize, const void* qualifier, std::uint32_t size,
                                     const void* data) = 0;

    // On success the service calls `listener` on `queue` each time the
    // property changes.
    virtual OSStatus addPropertyListenerBlock(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                              std::shared_ptr<DispatchQueue> queue,
                                              AudioObjectPropertyListenerBlock listener) = 0;

    virtual OSStatus removePropertyListenerBlock(AudioObjectID object,
                                                 const AudioObjectPropertyAddress& address,
                                                 std::shared_ptr<DispatchQueue> queue,
                                                 AudioObjectPropertyListenerBlock listener) = 0;
};

}  // namespace sonarel
