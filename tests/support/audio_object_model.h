#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "platform/audio_hardware.h"

namespace sonarel::testing {

// An in-memory audio hardware service: objects with properties, any call of
// which can be made to fail with any status, and listeners delivered on the
// queue given at registration.
class AudioObjectModel : public AudioHardware {
public:
    struct NullString {};  // a string property that succeeds with no string
    using Value =
        std::variant<std::uint32_t, std::int32_t, std::string, NullString, std::vector<AudioObjectID>>;

    AudioObjectModel();

    // Properties. Scope defaults to global; element is always 0.
    void set(AudioObjectID object, std::uint32_t selector, Value value,
             std::uint32_t scope = kAudioObjectPropertyScopeGlobal);
    void erase(AudioObjectID object, std::uint32_t selector,
               std::uint32_t scope = kAudioObjectPropertyScopeGlobal);

    // Failure injection, per property: the size query, the data read.
    void failSize(AudioObjectID object, std::uint32_t selector, OSStatus status,
                  std::uint32_t scope = kAudioObjectPropertyScopeGlobal);
    void failData(AudioObjectID object, std::uint32_t selector, OSStatus status,
                  std::uint32_t scope = kAudioObjectPropertyScopeGlobal);
    // The size query reports `bytes` whatever the value holds.
    void reportSize(AudioObjectID object, std::uint32_t selector, std::uint32_t bytes);
    // The data read fills only the first `bytes` bytes.
    void fillOnly(AudioObjectID object, std::uint32_t selector, std::uint32_t bytes);
    // Registrations fail with `status` from now on; 0 lets them succeed again.
    void failAddListener(AudioObjectID object, std::uint32_t selector, OSStatus status);
    void failSetRunLoop(OSStatus status) { setRunLoopStatus_ = status; }

    // Convenience builders; both keep the system object's lists up to date.
    AudioObjectID addProcess(pid_t pid, std::uint32_t runningInput, std::optional<std::string> bundle = "");
    AudioObjectID addDevice(std::uint32_t inputChannels, std::uint32_t runningSomewhere = 0);
    void removeObject(AudioObjectID object);
    // The ids in the system object's process list, in service order.
    void setProcessOrder(std::vector<AudioObjectID> ids);

    // Submits every listener registered for the property to its queue.
    void notify(AudioObjectID object, std::uint32_t selector);

    struct Registration {
        AudioObjectID object;
        std::uint32_t selector;
        std::shared_ptr<DispatchQueue> queue;
        AudioObjectPropertyListenerBlock listener;
    };
    std::vector<Registration> listeners() const;
    std::size_t listenerCount(AudioObjectID object, std::uint32_t selector) const;
    std::size_t removals() const { return removals_; }
    std::size_t sizeCalls() const { return sizeCalls_; }
    std::size_t dataCalls() const { return dataCalls_; }
    std::size_t setCalls() const { return setCalls_; }
    void resetCounts() { sizeCalls_ = dataCalls_ = setCalls_ = removals_ = 0; }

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
    using Key = std::tuple<AudioObjectID, std::uint32_t, std::uint32_t>;  // object, selector, scope

    static std::uint32_t byteSize(const Value& value);
    void refreshLists();

    mutable std::mutex mutex_;
    std::map<Key, Value> properties_;
    std::map<Key, OSStatus> sizeFailures_;
    std::map<Key, OSStatus> dataFailures_;
    std::map<Key, std::uint32_t> reportedSizes_;
    std::map<Key, std::uint32_t> fillLimits_;
    std::map<std::pair<AudioObjectID, std::uint32_t>, OSStatus> listenerFailures_;
    std::vector<Registration> registrations_;
    std::vector<AudioObjectID> processes_;
    std::vector<AudioObjectID> devices_;
    AudioObjectID nextId_ = 100;
    OSStatus setRunLoopStatus_ = kAudioHardwareNoError;
    std::size_t sizeCalls_ = 0;
    std::size_t dataCalls_ = 0;
    std::size_t setCalls_ = 0;
    std::size_t removals_ = 0;
};

}  // namespace sonarel::testing
