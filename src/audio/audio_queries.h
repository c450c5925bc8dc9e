#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/audio_hardware.h"

namespace sonarel {

constexpr AudioObjectID systemObject = kAudioObjectSystemObject;

AudioObjectPropertyAddress address(std::uint32_t selector,
                                   std::uint32_t scope = kAudioObjectPropertyScopeGlobal);

// Typed reads of audio object properties. Every failure of the service gives
// the empty result; nothing is logged or retried.
std::optional<std::uint32_t> readUInt32(AudioHardware& audio, AudioObjectID object, std::uint32_t selector,
                                        std::uint32_t scope = kAudioObjectPropertyScopeGlobal);
std::optional<pid_t> readPid(AudioHardware& audio, AudioObjectID object, std::uint32_t selector);
std::optional<std::string> readString(AudioHardware& audio, AudioObjectID object, std::uint32_t selector);
std::vector<AudioObjectID> readObjectIDs(AudioHardware& audio, AudioObjectID object, std::uint32_t selector);

bool deviceHasInput(AudioHardware& audio, AudioObjectID device);
bool processObjectsAvailable(AudioHardware& audio);

}  // namespace sonarel
