#include "support/audio_object_model.h"

#include <algorithm>
#include <cstring>

namespace sonarel::testing {

AudioObjectModel::AudioObjectModel() { refreshLists(); }

void AudioObjectModel::set(AudioObjectID object, std::uint32_t selector, Value value, std::uint32_t scope) {
    std::lock_guard lock(mutex_);
    properties_[{object, selector, scope}] = std::move(value);
}

void AudioObjectModel::erase(AudioObjectID object, std::uint32_t selector, std::uint32_t scope) {
    std::lock_guard lock(mutex_);
    properties_.erase({object, selector, scope});
}

void AudioObjectModel::failSize(AudioObjectID object, std::uint32_t selector, OSStatus status,
                                std::uint32_t scope) {
    std::lock_guard lock(mutex_);
    sizeFailures_[{object, selector, scope}] = status;
}

void AudioObjectModel::failData(AudioObjectID object, std::uint32_t selector, OSStatus status,
                                std::uint32_t scope) {
    std::lock_guard lock(mutex_);
    dataFailures_[{object, selector, scope}] = status;
}

void AudioObjectModel::reportSize(AudioObjectID object, std::uint32_t selector, std::uint32_t bytes) {
    std::lock_guard lock(mutex_);
    reportedSizes_[{object, selector, kAudioObjectPropertyScopeGlobal}] = bytes;
}

void AudioObjectModel::fillOnly(AudioObjectID object, std::uint32_t selector, std::uint32_t bytes) {
    std::lock_guard lock(mutex_);
    fillLimits_[{object, selector, kAudioObjectPropertyScopeGlobal}] = bytes;
}

void AudioObjectModel::failAddListener(AudioObjectID object, std::uint32_t selector, OSStatus status) {
    std::lock_guard lock(mutex_);
    if (status == kAudioHardwareNoError) {
        listenerFailures_.erase({object, selector});
    } else {
        listenerFailures_[{object, selector}] = status;
    }
}

AudioObjectID AudioObjectModel::addProcess(pid_t pid, std::uint32_t runningInput,
                                           std::optional<std::string> bundle) {
    std::lock_guard lock(mutex_);
    const AudioObjectID id = nextId_++;
    properties_[{id, kAudioProcessPropertyIsRunningInput, kAudioObjectPropertyScopeGlobal}] = runningInput;
    properties_[{id, kAudioProcessPropertyPID, kAudioObjectPropertyScopeGlobal}] =
        static_cast<std::int32_t>(pid);
    if (bundle) {
        properties_[{id, kAudioProcessPropertyBundleID, kAudioObjectPropertyScopeGlobal}] = *bundle;
    } else {
        properties_[{id, kAudioProcessPropertyBundleID, kAudioObjectPropertyScopeGlobal}] = NullString{};
    }
    processes_.push_back(id);
    refreshLists();
    return id;
}

AudioObjectID AudioObjectModel::addDevice(std::uint32_t inputChannels, std::uint32_t runningSomewhere) {
    std::lock_guard lock(mutex_);
    const AudioObjectID id = nextId_++;
    // The stream list of the input scope: one 4-byte entry per channel here.
    properties_[{id, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput}] =
        std::vector<AudioObjectID>(inputChannels, 0);
    properties_[{id, kAudioDevicePropertyDeviceIsRunningSomewhere, kAudioObjectPropertyScopeGlobal}] =
        runningSomewhere;
    devices_.push_back(id);
    refreshLists();
    return id;
}

void AudioObjectModel::removeObject(AudioObjectID object) {
    std::lock_guard lock(mutex_);
    std::erase_if(properties_, [&](const auto& entry) { return std::get<0>(entry.first) == object; });
    std::erase(processes_, object);
    std::erase(devices_, object);
    refreshLists();
}

void AudioObjectModel::setProcessOrder(std::vector<AudioObjectID> ids) {
    std::lock_guard lock(mutex_);
    processes_ = std::move(ids);
    refreshLists();
}

void AudioObjectModel::refreshLists() {
    properties_[{kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList,
                 kAudioObjectPropertyScopeGlobal}] = processes_;
    properties_[{kAudioObjectSystemObject, kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal}] =
        devices_;
}

void AudioObjectModel::notify(AudioObjectID object, std::uint32_t selector) {
    std::vector<Registration> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& r : registrations_) {
            if (r.object == object && r.selector == selector) matching.push_back(r);
        }
    }
    for (const auto& r : matching) {
        AudioObjectPropertyAddress changed{selector, kAudioObjectPropertyScopeGlobal,
                                           kAudioObjectPropertyElementMain};
        r.queue->async([listener = r.listener, changed] { (*listener)(1, &changed); });
    }
}

std::vector<AudioObjectModel::Registration> AudioObjectModel::listeners() const {
    std::lock_guard lock(mutex_);
    return registrations_;
}

std::size_t AudioObjectModel::listenerCount(AudioObjectID object, std::uint32_t selector) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(registrations_.begin(), registrations_.end(),
                      [&](const auto& r) { return r.object == object && r.selector == selector; }));
}

std::uint32_t AudioObjectModel::byteSize(const Value& value) {
    struct Size {
        std::uint32_t operator()(std::uint32_t) const { return 4; }
        std::uint32_t operator()(std::int32_t) const { return 4; }
        std::uint32_t operator()(const std::string&) const { return sizeof(AudioStringRef); }
        std::uint32_t operator()(NullString) const { return sizeof(AudioStringRef); }
        std::uint32_t operator()(const std::vector<AudioObjectID>& ids) const {
            return static_cast<std::uint32_t>(ids.size() * sizeof(AudioObjectID));
        }
    };
    return std::visit(Size{}, value);
}

OSStatus AudioObjectModel::getPropertyDataSize(AudioObjectID object,
                                               const AudioObjectPropertyAddress& address, std::uint32_t,
                                               const void*, std::uint32_t& outSize) {
    std::lock_guard lock(mutex_);
    ++sizeCalls_;
    const Key key{object, address.mSelector, address.mScope};
    if (auto f = sizeFailures_.find(key); f != sizeFailures_.end()) return f->second;
    if (auto r = reportedSizes_.find(key); r != reportedSizes_.end()) {
        outSize = r->second;
        return kAudioHardwareNoError;
    }
    auto p = properties_.find(key);
    if (p == properties_.end()) return kAudioHardwareUnknownPropertyError;
    outSize = byteSize(p->second);
    return kAudioHardwareNoError;
}

OSStatus AudioObjectModel::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                           std::uint32_t, const void*, std::uint32_t& ioSize, void* outData) {
    std::lock_guard lock(mutex_);
    ++dataCalls_;
    const Key key{object, address.mSelector, address.mScope};
    if (auto f = dataFailures_.find(key); f != dataFailures_.end()) return f->second;
    auto p = properties_.find(key);
    if (p == properties_.end()) return kAudioHardwareUnknownPropertyError;
    const std::uint32_t capacity = ioSize;

    if (auto* text = std::get_if<std::string>(&p->second)) {
        if (capacity < sizeof(AudioStringRef)) return kAudioHardwareBadPropertySizeError;
        AudioStringRef reference = new AudioString{*text};
        std::memcpy(outData, &reference, sizeof reference);
        ioSize = sizeof reference;
        return kAudioHardwareNoError;
    }
    if (std::holds_alternative<NullString>(p->second)) {
        if (capacity < sizeof(AudioStringRef)) return kAudioHardwareBadPropertySizeError;
        AudioStringRef reference = nullptr;
        std::memcpy(outData, &reference, sizeof reference);
        ioSize = sizeof reference;
        return kAudioHardwareNoError;
    }

    std::vector<std::uint8_t> bytes;
    if (auto* u = std::get_if<std::uint32_t>(&p->second)) {
        bytes.resize(4);
        std::memcpy(bytes.data(), u, 4);
    } else if (auto* i = std::get_if<std::int32_t>(&p->second)) {
        bytes.resize(4);
        std::memcpy(bytes.data(), i, 4);
    } else {
        const auto& ids = std::get<std::vector<AudioObjectID>>(p->second);
        bytes.resize(ids.size() * sizeof(AudioObjectID));
        if (!ids.empty()) std::memcpy(bytes.data(), ids.data(), bytes.size());
    }
    std::uint32_t n = std::min<std::uint32_t>(capacity, static_cast<std::uint32_t>(bytes.size()));
    if (auto l = fillLimits_.find(key); l != fillLimits_.end()) n = std::min(n, l->second);
    if (n > 0) std::memcpy(outData, bytes.data(), n);
    ioSize = n;
    return kAudioHardwareNoError;
}

OSStatus AudioObjectModel::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                           std::uint32_t, const void*, std::uint32_t, const void*) {
    std::lock_guard lock(mutex_);
    ++setCalls_;
    if (object == kAudioObjectSystemObject && address.mSelector == kAudioHardwarePropertyRunLoop)
        return setRunLoopStatus_;
    return kAudioHardwareUnknownPropertyError;
}

OSStatus AudioObjectModel::addPropertyListenerBlock(AudioObjectID object,
                                                    const AudioObjectPropertyAddress& address,
                                                    std::shared_ptr<DispatchQueue> queue,
                                                    AudioObjectPropertyListenerBlock listener) {
    std::lock_guard lock(mutex_);
    if (auto f = listenerFailures_.find({object, address.mSelector}); f != listenerFailures_.end())
        return f->second;
    registrations_.push_back({object, address.mSelector, std::move(queue), std::move(listener)});
    return kAudioHardwareNoError;
}

OSStatus AudioObjectModel::removePropertyListenerBlock(AudioObjectID object,
                                                       const AudioObjectPropertyAddress& address,
                                                       std::shared_ptr<DispatchQueue>,
                                                       AudioObjectPropertyListenerBlock listener) {
    std::lock_guard lock(mutex_);
    ++removals_;
    const auto before = registrations_.size();
    std::erase_if(registrations_, [&](const Registration& r) {
        return r.object == object && r.selector == address.mSelector && r.listener == listener;
    });
    return registrations_.size() == before ? kAudioHardwareUnknownPropertyError : kAudioHardwareNoError;
}

}  // namespace sonarel::testing
