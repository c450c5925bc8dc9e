#include "platform/audio_hardware_pulse.h"

namespace sonarel {

PulseAudioHardware::PulseAudioHardware(std::chrono::milliseconds firstStateWait)
    : connection_([this](const PulseState& state) { mirror_.publish(state); }) {
    connection_.waitForFirstAttempt(firstStateWait);
}

PulseAudioHardware::~PulseAudioHardware() = default;

OSStatus PulseAudioHardware::getPropertyDataSize(AudioObjectID object,
                                                 const AudioObjectPropertyAddress& address,
                                                 std::uint32_t qualifierSize, const void* qualifier,
                                                 std::uint32_t& outSize) {
    return mirror_.getPropertyDataSize(object, address, qualifierSize, qualifier, outSize);
}

OSStatus PulseAudioHardware::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                             std::uint32_t qualifierSize, const void* qualifier,
                                             std::uint32_t& ioSize, void* outData) {
    return mirror_.getPropertyData(object, address, qualifierSize, qualifier, ioSize, outData);
}

OSStatus PulseAudioHardware::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                             std::uint32_t qualifierSize, const void* qualifier,
                                             std::uint32_t size, const void* data) {
    return mirror_.setPropertyData(object, address, qualifierSize, qualifier, size, data);
}

OSStatus PulseAudioHardware::addPropertyListenerBlock(AudioObjectID object,
                                                      const AudioObjectPropertyAddress& address,
                                                      std::shared_ptr<DispatchQueue> queue,
                                                      AudioObjectPropertyListenerBlock listener) {
    return mirror_.addPropertyListenerBlock(object, address, std::move(queue), std::move(listener));
}

OSStatus PulseAudioHardware::removePropertyListenerBlock(AudioObjectID object,
                                                         const AudioObjectPropertyAddress& address,
                                                         std::shared_ptr<DispatchQueue> queue,
                                                         AudioObjectPropertyListenerBlock listener) {
    return mirror_.removePropertyListenerBlock(object, address, std::move(queue), std::move(listener));
}

}  // namespace sonarel
