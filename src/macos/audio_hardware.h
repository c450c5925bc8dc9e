#pragma once

#include <CoreAudio/AudioHardware.h>

#include <map>
#include <mutex>
#include <tuple>

#include "platform/audio_hardware.h"

namespace sonarel::macos {

// The audio hardware service over CoreAudio's audio object API. Calls pass
// through unchanged, with two translations: a string property's value (a
// CFStringRef the reader owns) becomes an AudioString, and a listener becomes
// a block that the service calls on the libdispatch queue behind the
// caller's queue.
class CoreAudioHardware : public AudioHardware {
public:
    CoreAudioHardware() = default;
    // Removes the listeners that are still registered.
    ~CoreAudioHardware() override;

    CoreAudioHardware(const CoreAudioHardware&) = delete;
    CoreAudioHardware& operator=(const CoreAudioHardware&) = delete;

    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 std::uint32_t qualifierSize, const void* qualifier,
                                 std::uint32_t& outSize) override;
    OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             std::uint32_t qualifierSize, const void* qualifier, std::uint32_t& ioSize,
                             void* outData) override;
    OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             std::uint32_t qualifierSize, const void* qualifier, std::uint32_t size,
                             const void* data) override;
    OSStatus addPropertyListenerBlock(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                      std::shared_ptr<DispatchQueue> queue,
                                      AudioObjectPropertyListenerBlock listener) override;
    OSStatus removePropertyListenerBlock(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                         std::shared_ptr<DispatchQueue> queue,
                                         AudioObjectPropertyListenerBlock listener) override;

private:
    // A registration: object, selector, scope, element, native queue, listener.
    using Registration =
        std::tuple<AudioObjectID, std::uint32_t, std::uint32_t, std::uint32_t, dispatch_queue_t, const void*>;

    std::mutex mutex_;
    // The heap block handed to the service for each registration, so that
    // removal passes the very block that was added; released once removed.
    std::map<Registration, ::AudioObjectPropertyListenerBlock> blocks_;
};

}  // namespace sonarel::macos
