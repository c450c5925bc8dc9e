#pragma once

#include <chrono>
#include <memory>

#include "platform/audio_hardware.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_mirror.h"

namespace sonarel {

// The audio hardware service backed by the sound server (PulseAudio, or
// PipeWire through pipewire-pulse) over libpulse. Reads answer from a mirror
// of the server's state that a client on its own thread keeps up to date.
class PulseAudioHardware : public AudioHardware {
public:
    // Connects and waits up to `firstStateWait` for the server's state, so a
    // single snapshot taken right after sees it. Without a server it goes on
    // empty and keeps trying in the background.
    explicit PulseAudioHardware(std::chrono::milliseconds firstStateWait = std::chrono::milliseconds(1000));
    ~PulseAudioHardware() override;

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
    PulseMirror mirror_;  // declared first: the connection publishes into it until it is gone
    PulseConnection connection_;
};

}  // namespace sonarel
