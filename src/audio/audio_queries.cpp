#include "audio/audio_queries.h"

namespace sonarel {

AudioObjectPropertyAddress address(std::uint32_t selector, std::uint32_t scope) {
    return {selector, scope, kAudioObjectPropertyElementMain};
}

std::optional<std::uint32_t> readUInt32(AudioHardware& audio, AudioObjectID object, std::uint32_t selector,
                                        std::uint32_t scope) {
    const auto where = address(selector, scope);
    std::uint32_t value = 0;
    std::uint32_t size = sizeof value;
    if (audio.getPropertyData(object, where, 0, nullptr, size, &value) != kAudioHardwareNoError) {
        return std::nullopt;
    }
    return value;
}

std::optional<pid_t> readPid(AudioHardware& audio, AudioObjectID object, std::uint32_t selector) {
    const auto where = address(selector);
    std::int32_t value = 0;
    std::uint32_t size = sizeof value;
    if (audio.getPropertyData(object, where, 0, nullptr, size, &value) != kAudioHardwareNoError) {
        return std::nullopt;
    }
    return static_cast<pid_t>(value);
}

std::optional<std::string> readString(AudioHardware& audio, AudioObjectID object, std::uint32_t selector) {
    const auto where = address(selector);
    AudioStringRef reference = nullptr;
    std::uint32_t size = sizeof reference;
    if (audio.getPropertyData(object, where, 0, nullptr, size, &reference) != kAudioHardwareNoError) {
        return std::nullopt;
    }
    if (reference == nullptr) return std::nullopt;
    // The reference is ours from here on: release it on this path only.
    std::unique_ptr<AudioString, decltype(&audioStringRelease)> owned(reference, audioStringRelease);
    return std::move(owned->utf8);
}

std::vector<AudioObjectID> readObjectIDs(AudioHardware& audio, AudioObjectID object, std::uint32_t selector) {
    const auto where = address(selector);
    std::uint32_t size = 0;
    if (audio.getPropertyDataSize(object, where, 0, nullptr, size) != kAudioHardwareNoError || size == 0) {
        return {};
    }
    const std::size_t count = size / sizeof(AudioObjectID);
    if (count == 0) return {};
    // Entries the read leaves unfilled (the list shrank in between) stay 0,
    // an id on which every read fails. The read is offered the buffer's own
    // size, never more: a size that is not a multiple of 4 would overrun it.
    std::vector<AudioObjectID> ids(count, kAudioObjectUnknown);
    auto ioSize = static_cast<std::uint32_t>(count * sizeof(AudioObjectID));
    if (audio.getPropertyData(object, where, 0, nullptr, ioSize, ids.data()) != kAudioHardwareNoError) {
        return {};
    }
    return ids;
}

bool deviceHasInput(AudioHardware& audio, AudioObjectID device) {
    const auto where = address(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput);
    std::uint32_t size = 0;
    return audio.getPropertyDataSize(device, where, 0, nullptr, size) == kAudioHardwareNoError && size != 0;
}

bool processObjectsAvailable(AudioHardware& audio) {
    const auto where = address(kAudioHardwarePropertyProcessObjectList);
    std::uint32_t size = 0;
    return audio.getPropertyDataSize(systemObject, where, 0, nullptr, size) == kAudioHardwareNoError;
}

}  // namespace sonarel
