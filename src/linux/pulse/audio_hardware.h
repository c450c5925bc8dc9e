#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "linux/pulse/connection.h"
#include "linux/pulse/mirror.h"
#include "platform/audio_hardware.h"

namespace sonarel::pulse {

// The audio hardware service backed by the sound server (PulseAudio, or
// PipeWire through pipewire-pulse) over libpulse. Reads answer from the
// mirror of the server's state, which a client on its own thread keeps up to
// date.
//
// Nothing talks to the server before the first call: that call connects and
// waits up to `firstStateWait` for the server's state, so a single snapshot
// taken right after sees it. Without a server it goes on empty and keeps
// trying in the background.
class PulseAudioHardware : public AudioHardware {
public:
    // `reports` receive the connection's diagnostics (server lost, back) and
    // those about single recordings.
    explicit PulseAudioHardware(PulseConnection::Reports reports = {},
                                std::chrono::milliseconds firstStateWait = std::chrono::milliseconds(1000));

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
    PulseMirror& connected();

    PulseConnection::Reports reports_;
    std::chrono::milliseconds firstStateWait_;
    PulseMirror mirror_;
    std::once_flag connectOnce_;
    // Publishes into the mirror: declared after it, so gone before it.
    std::unique_ptr<PulseConnection> connection_;
};

}  // namespace sonarel::pulse
