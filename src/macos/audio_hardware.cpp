#include "macos/audio_hardware.h"

#include <Availability.h>
#include <Block.h>

#include <cstring>
#include <utility>
#include <vector>

#include "macos/cf_owned.h"
#include "macos/cf_string.h"
#include "macos/dispatch.h"

namespace sonarel::macos {
namespace {

// The program's names of selectors, scopes and statuses are the service's own.
static_assert(sonarel::kAudioObjectUnknown == ::kAudioObjectUnknown);
static_assert(sonarel::kAudioObjectSystemObject == ::kAudioObjectSystemObject);
static_assert(sonarel::kAudioObjectPropertyElementMain == ::kAudioObjectPropertyElementMain);
static_assert(sonarel::kAudioObjectPropertyScopeGlobal == ::kAudioObjectPropertyScopeGlobal);
static_assert(sonarel::kAudioObjectPropertyScopeInput == ::kAudioObjectPropertyScopeInput);
static_assert(sonarel::kAudioHardwarePropertyDevices == ::kAudioHardwarePropertyDevices);
static_assert(sonarel::kAudioHardwarePropertyDefaultInputDevice ==
              ::kAudioHardwarePropertyDefaultInputDevice);
static_assert(sonarel::kAudioHardwarePropertyRunLoop == ::kAudioHardwarePropertyRunLoop);
static_assert(sonarel::kAudioDevicePropertyStreams == ::kAudioDevicePropertyStreams);
static_assert(sonarel::kAudioDevicePropertyDeviceIsRunningSomewhere ==
              ::kAudioDevicePropertyDeviceIsRunningSomewhere);
// Process objects and their properties are named from the 14.2 SDK on; the
// values are plain four-character codes, so the program needs no name of
// them at run time and runs on systems without them (the start-up probe then
// finds no process objects). The checks need Apple's names, and are made only
// where the SDK has them. Should the SDK mark the names as introduced in
// 14.2, a comparison made at compile time still uses nothing at run time.
#if __MAC_OS_X_VERSION_MAX_ALLOWED >= 140200
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunguarded-availability-new"
static_assert(sonarel::kAudioHardwarePropertyProcessObjectList == ::kAudioHardwarePropertyProcessObjectList);
static_assert(sonarel::kAudioProcessPropertyIsRunningInput == ::kAudioProcessPropertyIsRunningInput);
static_assert(sonarel::kAudioProcessPropertyPID == ::kAudioProcessPropertyPID);
static_assert(sonarel::kAudioProcessPropertyBundleID == ::kAudioProcessPropertyBundleID);
#pragma clang diagnostic pop
#endif
static_assert(sonarel::kAudioHardwareNoError == ::kAudioHardwareNoError);
static_assert(sonarel::kAudioHardwareUnspecifiedError == ::kAudioHardwareUnspecifiedError);
static_assert(sonarel::kAudioHardwareUnknownPropertyError == ::kAudioHardwareUnknownPropertyError);
static_assert(sonarel::kAudioHardwareBadObjectError == ::kAudioHardwareBadObjectError);
static_assert(sonarel::kAudioHardwareIllegalOperationError == ::kAudioHardwareIllegalOperationError);
static_assert(sonarel::kAudioHardwareBadPropertySizeError == ::kAudioHardwareBadPropertySizeError);

::AudioObjectPropertyAddress serviceAddress(const AudioObjectPropertyAddress& address) {
    return {address.mSelector, address.mScope, address.mElement};
}

// The properties whose value is a CFStringRef handed to the reader.
bool holdsString(std::uint32_t selector) { return selector == kAudioProcessPropertyBundleID; }

}  // namespace

CoreAudioHardware::~CoreAudioHardware() {
    for (auto& [registration, block] : blocks_) {
        const auto& [object, selector, scope, element, queue, listener] = registration;
        const ::AudioObjectPropertyAddress where{selector, scope, element};
        AudioObjectRemovePropertyListenerBlock(object, &where, queue, block);
        Block_release(block);
    }
}

OSStatus CoreAudioHardware::getPropertyDataSize(AudioObjectID object,
                                                const AudioObjectPropertyAddress& address,
                                                std::uint32_t qualifierSize, const void* qualifier,
                                                std::uint32_t& outSize) {
    const auto where = serviceAddress(address);
    return AudioObjectGetPropertyDataSize(object, &where, qualifierSize, qualifier, &outSize);
}

OSStatus CoreAudioHardware::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                            std::uint32_t qualifierSize, const void* qualifier,
                                            std::uint32_t& ioSize, void* outData) {
    const auto where = serviceAddress(address);
    if (!holdsString(address.mSelector)) {
        return AudioObjectGetPropertyData(object, &where, qualifierSize, qualifier, &ioSize, outData);
    }
    if (outData == nullptr || ioSize < sizeof(AudioStringRef)) return kAudioHardwareBadPropertySizeError;
    CFStringRef value = nullptr;
    UInt32 size = sizeof value;
    const OSStatus status =
        AudioObjectGetPropertyData(object, &where, qualifierSize, qualifier, &size, &value);
    if (status != kAudioHardwareNoError) return status;
    // The reference is ours once the read succeeded, whatever it holds.
    const CFOwned<CFStringRef> owned(value);
    const auto text = stringValue(owned.get());
    AudioStringRef result = text ? new AudioString{*text} : nullptr;
    std::memcpy(outData, &result, sizeof result);
    ioSize = sizeof result;
    return kAudioHardwareNoError;
}

OSStatus CoreAudioHardware::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                            std::uint32_t qualifierSize, const void* qualifier,
                                            std::uint32_t size, const void* data) {
    const auto where = serviceAddress(address);
    return AudioObjectSetPropertyData(object, &where, qualifierSize, qualifier, size, data);
}

OSStatus CoreAudioHardware::addPropertyListenerBlock(AudioObjectID object,
                                                     const AudioObjectPropertyAddress& address,
                                                     std::shared_ptr<DispatchQueue> queue,
                                                     AudioObjectPropertyListenerBlock listener) {
    dispatch_queue_t native = queue ? nativeQueue(*queue) : nullptr;
    if (native == nullptr || !listener) return kAudioHardwareIllegalOperationError;
    const Registration registration{object, address.mSelector, address.mScope, address.mElement,
                                    native, listener.get()};
    // The lock is held from the check to the insert, so two registrations of
    // the same listener cannot both reach the service. The service only
    // records the block here; its deliveries run later on `native`.
    std::lock_guard lock(mutex_);
    if (blocks_.contains(registration)) return kAudioHardwareIllegalOperationError;
    ::AudioObjectPropertyListenerBlock block =
        Block_copy(^(UInt32 count, const ::AudioObjectPropertyAddress* addresses) {
          std::vector<AudioObjectPropertyAddress> changed;
          changed.reserve(count);
          for (UInt32 i = 0; addresses != nullptr && i < count; ++i) {
              changed.push_back({addresses[i].mSelector, addresses[i].mScope, addresses[i].mElement});
          }
          (*listener)(static_cast<std::uint32_t>(changed.size()), changed.data());
        });
    const auto where = serviceAddress(address);
    const OSStatus status = AudioObjectAddPropertyListenerBlock(object, &where, native, block);
    if (status != kAudioHardwareNoError) {
        Block_release(block);
        return status;
    }
    blocks_.emplace(registration, block);
    return kAudioHardwareNoError;
}

OSStatus CoreAudioHardware::removePropertyListenerBlock(AudioObjectID object,
                                                        const AudioObjectPropertyAddress& address,
                                                        std::shared_ptr<DispatchQueue> queue,
                                                        AudioObjectPropertyListenerBlock listener) {
    dispatch_queue_t native = queue ? nativeQueue(*queue) : nullptr;
    const Registration registration{object, address.mSelector, address.mScope, address.mElement,
                                    native, listener.get()};
    ::AudioObjectPropertyListenerBlock block = nullptr;
    {
        std::lock_guard lock(mutex_);
        const auto found = blocks_.find(registration);
        if (found == blocks_.end()) return kAudioHardwareIllegalOperationError;
        block = found->second;
        blocks_.erase(found);
    }
    const auto where = serviceAddress(address);
    const OSStatus status = AudioObjectRemovePropertyListenerBlock(object, &where, native, block);
    // The service keeps a copy of its own for as long as it holds the block.
    Block_release(block);
    return status;
}

}  // namespace sonarel::macos
