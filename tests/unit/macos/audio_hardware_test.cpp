#include "macos/audio_hardware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <thread>

#include "audio/audio_queries.h"
#include "macos/dispatch.h"
#include "posix/dispatch.h"

namespace sonarel::macos {
namespace {

const sonarel::AudioObjectPropertyAddress devices{sonarel::kAudioHardwarePropertyDevices,
                                                  sonarel::kAudioObjectPropertyScopeGlobal,
                                                  sonarel::kAudioObjectPropertyElementMain};

sonarel::AudioObjectPropertyListenerBlock ignoringListener() {
    return std::make_shared<
        const std::function<void(std::uint32_t, const sonarel::AudioObjectPropertyAddress*)>>(
        [](std::uint32_t, const sonarel::AudioObjectPropertyAddress*) {});
}

TEST(CoreAudioHardware, SystemObjectListsDevicesAndObjectZeroNothing) {
    CoreAudioHardware audio;
    std::uint32_t size = 0;
    EXPECT_EQ(audio.getPropertyDataSize(sonarel::kAudioObjectSystemObject, devices, 0, nullptr, size),
              sonarel::kAudioHardwareNoError);
    EXPECT_EQ(size % sizeof(sonarel::AudioObjectID), 0u);
    EXPECT_NE(audio.getPropertyDataSize(sonarel::kAudioObjectUnknown, devices, 0, nullptr, size),
              sonarel::kAudioHardwareNoError);
}

TEST(CoreAudioHardware, ProcessBundleIdsArriveAsOwnedStrings) {
    CoreAudioHardware audio;
    if (!processObjectsAvailable(audio)) GTEST_SKIP() << "no audio process objects on this system";
    for (sonarel::AudioObjectID process : readObjectIDs(audio, sonarel::kAudioObjectSystemObject,
                                                        sonarel::kAudioHardwarePropertyProcessObjectList)) {
        // Reads through the AudioString hand-over and releases it.
        const auto bundle = readString(audio, process, sonarel::kAudioProcessPropertyBundleID);
        if (bundle) EXPECT_EQ(bundle->find('\0'), std::string::npos);
    }
}

TEST(CoreAudioHardware, ListenerIsRemovedOnceByTheSameBlockAndQueue) {
    CoreAudioHardware audio;
    LibDispatch dispatch;
    auto queue = dispatch.createSerialQueue("org.sonarel.test.audio");
    auto listener = ignoringListener();
    ASSERT_EQ(audio.addPropertyListenerBlock(sonarel::kAudioObjectSystemObject, devices, queue, listener),
              sonarel::kAudioHardwareNoError);
    EXPECT_EQ(audio.removePropertyListenerBlock(sonarel::kAudioObjectSystemObject, devices, queue,
                                                ignoringListener()),
              sonarel::kAudioHardwareIllegalOperationError);
    EXPECT_EQ(audio.removePropertyListenerBlock(sonarel::kAudioObjectSystemObject, devices, queue, listener),
              sonarel::kAudioHardwareNoError);
    EXPECT_EQ(audio.removePropertyListenerBlock(sonarel::kAudioObjectSystemObject, devices, queue, listener),
              sonarel::kAudioHardwareIllegalOperationError);
}

// Two threads that register the same listener at once: one registration
// reaches the service, the other is refused, and one removal takes it away.
TEST(CoreAudioHardware, SameListenerRegisteredFromTwoThreadsAtOnceIsAddedOnce) {
    CoreAudioHardware audio;
    LibDispatch dispatch;
    auto queue = dispatch.createSerialQueue("org.sonarel.test.race");
    for (int round = 0; round < 50; ++round) {
        auto listener = ignoringListener();
        std::array<OSStatus, 2> statuses{};
        std::array<std::thread, 2> threads;
        for (std::size_t i = 0; i < threads.size(); ++i) {
            threads[i] = std::thread([&, i] {
                statuses[i] = audio.addPropertyListenerBlock(sonarel::kAudioObjectSystemObject, devices,
                                                             queue, listener);
            });
        }
        for (auto& thread : threads) thread.join();
        const auto added = std::count(statuses.begin(), statuses.end(), sonarel::kAudioHardwareNoError);
        ASSERT_EQ(added, 1) << "round " << round;
        EXPECT_EQ(
            audio.removePropertyListenerBlock(sonarel::kAudioObjectSystemObject, devices, queue, listener),
            sonarel::kAudioHardwareNoError);
        EXPECT_EQ(
            audio.removePropertyListenerBlock(sonarel::kAudioObjectSystemObject, devices, queue, listener),
            sonarel::kAudioHardwareIllegalOperationError);
    }
}

TEST(CoreAudioHardware, ListenerNeedsALibdispatchQueue) {
    CoreAudioHardware audio;
    posix::ThreadDispatch threads;
    EXPECT_EQ(audio.addPropertyListenerBlock(sonarel::kAudioObjectSystemObject, devices,
                                             threads.createSerialQueue("org.sonarel.test.threads"),
                                             ignoringListener()),
              sonarel::kAudioHardwareIllegalOperationError);
}

}  // namespace
}  // namespace sonarel::macos
