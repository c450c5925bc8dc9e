#include "linux/pulse/audio_hardware.h"

#include "linux/procfs/own_sandbox.h"

namespace sonarel::pulse {

PulseAudioHardware::PulseAudioHardware(PulseConnection::Reports reports,
                                       std::chrono::milliseconds firstStateWait)
    : reports_(std::move(reports)), firstStateWait_(firstStateWait) {}

PulseMirror& PulseAudioHardware::connected() {
    std::call_once(connectOnce_, [this] {
        if (auto sandbox = procfs::ownSandbox(); sandbox && reports_.recordings) {
            reports_.recordings(
                "running inside " + *sandbox +
                ": processes outside it, and which of them talk to the sound server, cannot be "
                "seen, so recordings by other applications count for deviceRunning but no client "
                "is listed for them; run the helper outside the sandbox to see them");
        }
        connection_ = std::make_unique<PulseConnection>(
            [this](const PulseState& state) { mirror_.publish(state); }, reports_);
        connection_->waitForFirstAttempt(firstStateWait_);
    });
    return mirror_;
}

OSStatus PulseAudioHardware::getPropertyDataSize(AudioObjectID object,
                                                 const AudioObjectPropertyAddress& address,
                                                 std::uint32_t qualifierSize, const void* qualifier,
                                                 std::uint32_t& outSize) {
    return connected().getPropertyDataSize(object, address, qualifierSize, qualifier, outSize);
}

OSStatus PulseAudioHardware::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                             std::uint32_t qualifierSize, const void* qualifier,
                                             std::uint32_t& ioSize, void* outData) {
    return connected().getPropertyData(object, address, qualifierSize, qualifier, ioSize, outData);
}

OSStatus PulseAudioHardware::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                             std::uint32_t qualifierSize, const void* qualifier,
                                             std::uint32_t size, const void* data) {
    return connected().setPropertyData(object, address, qualifierSize, qualifier, size, data);
}

OSStatus PulseAudioHardware::addPropertyListenerBlock(AudioObjectID object,
                                                      const AudioObjectPropertyAddress& address,
                                                      std::shared_ptr<DispatchQueue> queue,
                                                      AudioObjectPropertyListenerBlock listener) {
    return connected().addPropertyListenerBlock(object, address, std::move(queue), std::move(listener));
}

OSStatus PulseAudioHardware::removePropertyListenerBlock(AudioObjectID object,
                                                         const AudioObjectPropertyAddress& address,
                                                         std::shared_ptr<DispatchQueue> queue,
                                                         AudioObjectPropertyListenerBlock listener) {
    return connected().removePropertyListenerBlock(object, address, std::move(queue), std::move(listener));
}

}  // namespace sonarel::pulse
