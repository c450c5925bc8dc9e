#include "platform/audio_hardware_pulse.h"

namespace sonarel {

// Placeholder until the sound-server client lands: no objects at all.
PulseAudioHardware::PulseAudioHardware() = default;
PulseAudioHardware::~PulseAudioHardware() = default;

OSStatus PulseAudioHardware::getPropertyDataSize(AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t,
                                                 const void*, std::uint32_t&) {
    return kAudioHardwareBadObjectError;
}
OSStatus PulseAudioHardware::getPropertyData(AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t,
                                             const void*, std::uint32_t&, void*) {
    return kAudioHardwareBadObjectError;
}
OSStatus PulseAudioHardware::setPropertyData(AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t,
                                             const void*, std::uint32_t, const void*) {
    return kAudioHardwareNoError;
}
OSStatus PulseAudioHardware::addPropertyListenerBlock(AudioObjectID, const AudioObjectPropertyAddress&,
                                                      std::shared_ptr<DispatchQueue>,
                                                      AudioObjectPropertyListenerBlock) {
    return kAudioHardwareBadObjectError;
}
OSStatus PulseAudioHardware::removePropertyListenerBlock(AudioObjectID, const AudioObjectPropertyAddress&,
                                                         std::shared_ptr<DispatchQueue>,
                                                         AudioObjectPropertyListenerBlock) {
    return kAudioHardwareBadObjectError;
}

}  // namespace sonarel
