/*
 * Publishes PulseState snapshots to a PulseMirror and reads them back through property calls in
 * the style of Core Audio, on the system object, devices and processes. A test builds a state from
 * the fixture, publishes it, looks up object ids through the list properties, then changes the
 * state and publishes again. Listener calls go to a queue that holds them, so they take effect
 * only when the test runs the queue. Listeners therefore have to be registered before the publish
 * they are meant to notice, and the counters checked after the queue has run.
 */
#include "linux/pulse/mirror.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "linux/pulse/server_state_fixture.h"

namespace sonarel::pulse {
namespace {

// Holds submitted work until the test runs it, so a test sees exactly what a
// publish submitted.
class HeldQueue : public DispatchQueue {
public:
    const std::string& label() const override { return label_; }
    void async(std::function<void()> work) override { held.push_back(std::move(work)); }
    // Runs at once on the calling thread and leaves the held work where it is, so a sync call can
    // overtake work submitted earlier.
    void sync(std::function<void()> work) override { work(); }

    // Returns how many items ran, which is how the tests count the submissions of a publish.
    int runAll() {
        // The list is moved out before anything runs, so an item that submits more work adds to a
        // fresh list and does not disturb this loop. That new work waits for the next call.
        auto work = std::move(held);
        held.clear();
        for (auto& item : work) item();
        return static_cast<int>(work.size());
    }

    std::vector<std::function<void()>> held;

private:
    std::string label_ = "held";
};

AudioObjectPropertyAddress at(std::uint32_t selector, std::uint32_t scope = kAudioObjectPropertyScopeGlobal) {
    return {selector, scope, kAudioObjectPropertyElementMain};
}

class PulseMirrorTest : public ::testing::Test {
protected:
    // Reads an id list in the usual two steps: ask for the size in bytes, then fetch that much.
    // Ids are 32 bits wide, so 8 bytes make two entries; an empty list skips the fetch, as there
    // is no buffer to fill.
    std::vector<AudioObjectID> ids(std::uint32_t selector) {
        std::uint32_t size = 0;
        EXPECT_EQ(mirror.getPropertyDataSize(kAudioObjectSystemObject, at(selector), 0, nullptr, size), 0);
        std::vector<AudioObjectID> result(size / 4);
        if (!result.empty()) {
            EXPECT_EQ(mirror.getPropertyData(kAudioObjectSystemObject, at(selector), 0, nullptr, size,
                                             result.data()),
                      0);
        }
        return result;
    }

    // Turns any error status into nullopt, so a test can tell a failed read from a value of 0.
    std::optional<std::uint32_t> word(AudioObjectID object, std::uint32_t selector) {
        std::uint32_t value = 0, size = 4;
        if (mirror.getPropertyData(object, at(selector), 0, nullptr, size, &value) != 0) return std::nullopt;
        return value;
    }

    // Registers a listener that counts its calls.
    AudioObjectPropertyListenerBlock listen(AudioObjectID object, std::uint32_t selector, int& calls) {
        // The block keeps a reference to the caller's counter, which must outlive the delivery of
        // queued calls. It is returned because removal takes the same block, which tells it apart
        // from others on the same property.
        auto block =
            std::make_shared<const std::function<void(std::uint32_t, const AudioObjectPropertyAddress*)>>(
                [&calls](std::uint32_t, const AudioObjectPropertyAddress*) { ++calls; });
        EXPECT_EQ(mirror.addPropertyListenerBlock(object, at(selector), queue, block), 0);
        return block;
    }

    PulseMirror mirror;
    // Shared by the listeners of a test, so one runAll covers them all, in the order they were
    // submitted.
    std::shared_ptr<HeldQueue> queue = std::make_shared<HeldQueue>();
};

TEST_F(PulseMirrorTest, AnswersTheServersObjects) {
    PulseState state = serverWithMic();
    addCapture(state, 5, 100).props[pulse_keys::applicationId] = "org.example.Call";
    // A connection alone is enough for a process object; recording only decides whether its input
    // is reported as running.
    state.clients[6] = clientOf(200);  // connected, not recording
    mirror.publish(state);

    // The monitor is no device; the sink is one without input.
    auto devices = ids(kAudioHardwarePropertyDevices);
    ASSERT_EQ(devices.size(), 2u);
    AudioObjectID mic = devices[0], speaker = devices[1];
    EXPECT_EQ(word(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice), mic);
    // A start value that no answer has, so the size checks below show that the call wrote it.
    std::uint32_t size = 99;
    EXPECT_EQ(mirror.getPropertyDataSize(mic, at(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput),
                                         0, nullptr, size),
              0);
    EXPECT_EQ(size, 8u);
    // A device without input answers with success and size 0, so callers tell inputs from outputs
    // by the size and not by an error.
    EXPECT_EQ(mirror.getPropertyDataSize(
                  speaker, at(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput), 0, nullptr, size),
              0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(word(mic, kAudioDevicePropertyDeviceIsRunningSomewhere), 1u);
    EXPECT_EQ(word(speaker, kAudioDevicePropertyDeviceIsRunningSomewhere), 0u);

    // The two processes come out as pid 100, which records, and then pid 200, which is merely
    // connected.
    auto processes = ids(kAudioHardwarePropertyProcessObjectList);
    ASSERT_EQ(processes.size(), 2u);
    EXPECT_EQ(word(processes[0], kAudioProcessPropertyPID), 100u);
    EXPECT_EQ(word(processes[0], kAudioProcessPropertyIsRunningInput), 1u);
    EXPECT_EQ(word(processes[1], kAudioProcessPropertyPID), 200u);
    EXPECT_EQ(word(processes[1], kAudioProcessPropertyIsRunningInput), 0u);

    AudioStringRef bundle = nullptr;
    size = sizeof bundle;
    ASSERT_EQ(
        mirror.getPropertyData(processes[0], at(kAudioProcessPropertyBundleID), 0, nullptr, size, &bundle),
        0);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->utf8, "org.example.Call");
    // The string read hands a reference to the caller, who has to release it.
    audioStringRelease(bundle);
    bundle = reinterpret_cast<AudioStringRef>(&size);  // must be overwritten
    // A process without an application id is no error: the read succeeds and gives a null string.
    ASSERT_EQ(
        mirror.getPropertyData(processes[1], at(kAudioProcessPropertyBundleID), 0, nullptr, size, &bundle),
        0);
    EXPECT_EQ(bundle, nullptr);
}

TEST_F(PulseMirrorTest, FailsOnUnknownObjectsAndAddresses) {
    PulseState state = serverWithMic();
    addCapture(state, 5, 100);
    mirror.publish(state);
    AudioObjectID mic = ids(kAudioHardwarePropertyDevices)[0];
    AudioObjectID process = ids(kAudioHardwarePropertyProcessObjectList)[0];
    struct Case {
        AudioObjectID object;
        AudioObjectPropertyAddress address;
    };
    // The rows cover ids that name no object, properties that belong to another kind of object, an
    // unknown selector, an element other than the main one, and a scope the property does not
    // answer in.
    const Case cases[] = {
        {0, at(kAudioHardwarePropertyDevices)},
        {999, at(kAudioDevicePropertyDeviceIsRunningSomewhere)},
        {kAudioObjectSystemObject, at(kAudioProcessPropertyPID)},
        {kAudioObjectSystemObject, at(fourCharCode("zzzz"))},
        {kAudioObjectSystemObject, {kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 3}},
        {mic, at(kAudioProcessPropertyPID)},
        {mic, at(kAudioDevicePropertyStreams)},  // only the input scope
        {process, at(kAudioDevicePropertyDeviceIsRunningSomewhere)},
    };
    // Size query, read and listener registration must refuse the same addresses, so a listener
    // cannot wait on something that can never be read.
    for (const Case& c : cases) {
        std::uint32_t size = 0, value = 0;
        EXPECT_NE(mirror.getPropertyDataSize(c.object, c.address, 0, nullptr, size), 0) << c.object;
        // Four bytes hold one word or id, so a failure here comes from the address and not from a
        // short buffer.
        size = 4;
        EXPECT_NE(mirror.getPropertyData(c.object, c.address, 0, nullptr, size, &value), 0) << c.object;
        int calls = 0;
        auto block =
            std::make_shared<const std::function<void(std::uint32_t, const AudioObjectPropertyAddress*)>>(
                [&calls](std::uint32_t, const AudioObjectPropertyAddress*) { ++calls; });
        EXPECT_NE(mirror.addPropertyListenerBlock(c.object, c.address, queue, block), 0) << c.object;
    }
    // Two bytes cannot hold the four-byte answer, so a valid address fails as well rather than
    // giving a cut value.
    std::uint32_t value = 0, size = 2;
    EXPECT_NE(mirror.getPropertyData(mic, at(kAudioDevicePropertyDeviceIsRunningSomewhere), 0, nullptr, size,
                                     &value),
              0);
    // Setting the run loop on the system object is accepted, while a write to a device's running
    // state is refused.
    std::uint64_t runLoop = 0;
    EXPECT_EQ(mirror.setPropertyData(kAudioObjectSystemObject, at(kAudioHardwarePropertyRunLoop), 0, nullptr,
                                     sizeof runLoop, &runLoop),
              0);
    EXPECT_NE(
        mirror.setPropertyData(mic, at(kAudioDevicePropertyDeviceIsRunningSomewhere), 0, nullptr, 4, &value),
        0);
}

TEST_F(PulseMirrorTest, ListReadsFillWhatFitsAndTheProcessListAnswersWhileEmpty) {
    // Nothing has been published yet, and still the process list answers with success and size 0.
    // The start value 77 shows that the size was written.
    std::uint32_t size = 77;
    EXPECT_EQ(mirror.getPropertyDataSize(kAudioObjectSystemObject,
                                         at(kAudioHardwarePropertyProcessObjectList), 0, nullptr, size),
              0);
    EXPECT_EQ(size, 0u);

    PulseState state = serverWithMic();
    for (std::uint32_t i = 0; i < 3; ++i) addCapture(state, 10 + i, static_cast<std::int32_t>(100 + i));
    mirror.publish(state);
    AudioObjectID buffer[3] = {0, 0, 0};
    // Room for two of the three ids: a short buffer is filled as far as it goes, and the third
    // slot keeps its 0.
    size = 8;
    ASSERT_EQ(mirror.getPropertyData(kAudioObjectSystemObject, at(kAudioHardwarePropertyProcessObjectList), 0,
                                     nullptr, size, buffer),
              0);
    EXPECT_EQ(size, 8u);
    EXPECT_NE(buffer[1], 0u);
    EXPECT_EQ(buffer[2], 0u);
}

TEST_F(PulseMirrorTest, IdsAreNeverReused) {
    PulseState state = serverWithMic();
    addCapture(state, 5, 100);
    mirror.publish(state);
    auto devices = ids(kAudioHardwarePropertyDevices);
    auto processes = ids(kAudioHardwarePropertyProcessObjectList);
    EXPECT_EQ(std::find(devices.begin(), devices.end(), kAudioObjectSystemObject), devices.end());

    // An unrelated change keeps every id.
    state.sourceOutputs[5].corked = true;
    // Corking changes only whether the microphone is running; the device and the process remain
    // the same objects.
    mirror.publish(state);
    EXPECT_EQ(ids(kAudioHardwarePropertyDevices), devices);
    EXPECT_EQ(ids(kAudioHardwarePropertyProcessObjectList), processes);

    // The server restarts and hands out the same indices and the same pid:
    // every object is new.
    mirror.publish({});
    EXPECT_TRUE(ids(kAudioHardwarePropertyDevices).empty());
    mirror.publish(state);
    auto devicesAfter = ids(kAudioHardwarePropertyDevices);
    auto processesAfter = ids(kAudioHardwarePropertyProcessObjectList);
    ASSERT_EQ(devicesAfter.size(), 2u);
    ASSERT_EQ(processesAfter.size(), 1u);
    for (AudioObjectID id : devicesAfter) {
        // Both parts of the sum must be 0: the new device id matches no old device and not the old
        // process either, since ids come from one range.
        EXPECT_EQ(std::count(devices.begin(), devices.end(), id) + (id == processes[0]), 0);
    }
    EXPECT_NE(processesAfter[0], processes[0]);
    EXPECT_EQ(std::count(devices.begin(), devices.end(), processesAfter[0]), 0);
    // An id from before the restart stays dead instead of answering for the new microphone.
    EXPECT_EQ(word(devices[0], kAudioDevicePropertyDeviceIsRunningSomewhere), std::nullopt);
}

TEST_F(PulseMirrorTest, ListenersFireOnceWhenTheirAnswerChanged) {
    PulseState state = serverWithMic();
    mirror.publish(state);
    AudioObjectID mic = ids(kAudioHardwarePropertyDevices)[0];
    int devices = 0, defaultInput = 0, processes = 0, running = 0, runningAgain = 0;
    listen(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, devices);
    listen(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice, defaultInput);
    listen(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList, processes);
    auto runningBlock = listen(mic, kAudioDevicePropertyDeviceIsRunningSomewhere, running);
    // A second listener on the same property checks that both are called, and later that removing
    // one leaves the other in place.
    listen(mic, kAudioDevicePropertyDeviceIsRunningSomewhere, runningAgain);

    // A capture starts: client, stream and source change arrive together.
    addCapture(state, 5, 100);
    mirror.publish(state);
    // Three calls for one publish: the process list once and the running state for its two
    // listeners. Although client and stream both arrived, no listener is called twice.
    EXPECT_EQ(queue->runAll(), 3);
    EXPECT_EQ(processes, 1);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(runningAgain, 1);
    EXPECT_EQ(devices + defaultInput, 0);

    // Nothing that any listener reads changes.
    state.clients[5].props[pulse_keys::applicationId] = "org.example.Call";
    // The application id shows only in the bundle id of the process, which has no listener here.
    mirror.publish(state);
    EXPECT_EQ(queue->runAll(), 0);

    // The stream is corked: the device stops, the process stays.
    mirror.removePropertyListenerBlock(mic, at(kAudioDevicePropertyDeviceIsRunningSomewhere), queue,
                                       runningBlock);
    state.sourceOutputs[5].corked = true;
    // Only the remaining running listener is called; the client is still connected, so the process
    // list is unchanged.
    mirror.publish(state);
    EXPECT_EQ(queue->runAll(), 1);
    EXPECT_EQ(running, 1);  // removed before the change
    EXPECT_EQ(runningAgain, 2);

    // The default source changes to one that appears at the same time.
    state.sources[2] = {"headset", kPulseNoIndex, 1};
    state.defaultSourceName = "headset";
    mirror.publish(state);
    // One call for the device list and one for the default input. The new default can be found in
    // the list because both come from the same publish.
    EXPECT_EQ(queue->runAll(), 2);
    EXPECT_EQ(devices, 1);
    EXPECT_EQ(defaultInput, 1);

    // The server goes away: every list empties, each listener fires once.
    mirror.publish({});
    // The process list has fired twice in all: once when the client came and once now, as corking
    // did not touch it.
    queue->runAll();
    EXPECT_EQ(devices, 2);
    EXPECT_EQ(defaultInput, 2);
    EXPECT_EQ(processes, 2);
}

TEST_F(PulseMirrorTest, AnInputStoppingIsAnnouncedBeforeItsProcessLeaves) {
    PulseState state = serverWithMic();
    addCapture(state, 5, 100);
    mirror.publish(state);
    AudioObjectID mic = ids(kAudioHardwarePropertyDevices)[0];
    std::vector<std::string> order;
    auto record = [&](const char* name) {
        return std::make_shared<const std::function<void(std::uint32_t, const AudioObjectPropertyAddress*)>>(
            [&order, name](std::uint32_t, const AudioObjectPropertyAddress*) { order.push_back(name); });
    };
    // Registered in the monitor's order: the system's lists first.
    mirror.addPropertyListenerBlock(kAudioObjectSystemObject, at(kAudioHardwarePropertyProcessObjectList),
                                    queue, record("process list"));
    mirror.addPropertyListenerBlock(mic, at(kAudioDevicePropertyDeviceIsRunningSomewhere), queue,
                                    record("running"));

    // The recording client quits: its stream and its connection go together.
    state.sourceOutputs.erase(5);
    state.clients.erase(5);
    // The process list was registered first, yet the running change must be submitted first. The
    // order therefore has to come from publish itself, not from registration.
    mirror.publish(state);
    queue->runAll();
    EXPECT_EQ(order, (std::vector<std::string>{"running", "process list"}));
}

TEST_F(PulseMirrorTest, ARemovedDeviceIsToldByTheDeviceListOnly) {
    PulseState state = serverWithMic();
    addCapture(state, 5, 100);
    mirror.publish(state);
    AudioObjectID mic = ids(kAudioHardwarePropertyDevices)[0];
    // Makes sure the microphone was running, so the silence of its listener below is not simply
    // the lack of a change.
    ASSERT_EQ(word(mic, kAudioDevicePropertyDeviceIsRunningSomewhere), 1u);
    int devices = 0, running = 0;
    listen(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, devices);
    listen(mic, kAudioDevicePropertyDeviceIsRunningSomewhere, running);

    // The running microphone is unplugged, its recording with it.
    state.sources.erase(0);
    state.sourceOutputs.erase(5);
    // The device is gone and has no running state left to read, so only the device list is
    // announced.
    mirror.publish(state);
    queue->runAll();
    EXPECT_EQ(devices, 1);
    EXPECT_EQ(running, 0);
}

TEST_F(PulseMirrorTest, BundleComesFromTheCapturingStreamAndIsRepaired) {
    PulseState state = serverWithMic();
    // Two connections of one process; only the second records, and only its
    // client carries a (broken) application id.
    state.clients[1] = clientOf(100);
    state.sourceOutputs[1] = {1, 1, false, "", {}, 100};  // records the monitor
    addCapture(state, 2, 100);
    // The byte FF cannot occur in UTF-8. It is replaced by U+FFFD, whose encoding is the three
    // bytes EF BF BD expected below, so readers receive valid text.
    state.clients[2].props[pulse_keys::applicationId] = "org.\xff.Call";
    state.clients[3] = clientOf(300);
    // This client has no application id, so its bundle id comes from the portal's id.
    state.clients[3].props[pulse_keys::portalAppId] = "org.example.Portal";
    mirror.publish(state);
    auto processes = ids(kAudioHardwarePropertyProcessObjectList);
    // Three connections make two processes, because clients 1 and 2 share pid 100.
    ASSERT_EQ(processes.size(), 2u);
    for (auto [object, expected] :
         {std::pair{processes[0], "org.\xEF\xBF\xBD.Call"}, std::pair{processes[1], "org.example.Portal"}}) {
        AudioStringRef bundle = nullptr;
        std::uint32_t size = sizeof bundle;
        ASSERT_EQ(
            mirror.getPropertyData(object, at(kAudioProcessPropertyBundleID), 0, nullptr, size, &bundle), 0);
        ASSERT_NE(bundle, nullptr);
        EXPECT_EQ(bundle->utf8, expected);
        audioStringRelease(bundle);
    }
}

}  // namespace
}  // namespace sonarel::pulse
