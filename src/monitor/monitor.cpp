#include "monitor/monitor.h"

#include "audio/audio_queries.h"
#include "output/event_stream.h"

namespace sonarel {

Monitor::Monitor(Options options, bool processObjects, Platform& platform, EventStream& stream)
    : options_(std::move(options)),
      processObjects_(processObjects),
      queue_(platform.dispatch.createSerialQueue("org.sonarel.helper.monitor")),
      platform_(platform),
      stream_(stream),
      lookups_(platform.processes) {}

void Monitor::start() {
    const void* noRunLoop = nullptr;
    const OSStatus status = platform_.audio.setPropertyData(
        systemObject, address(kAudioHardwarePropertyRunLoop), 0, nullptr, sizeof noRunLoop, &noRunLoop);
    if (status != kAudioHardwareNoError) {
        stream_.diag("kAudioHardwarePropertyRunLoop reset failed: " + std::to_string(status));
    }

    // Each call a handler makes takes the monitor anew from its weak reference.
    addSystemListener(kAudioHardwarePropertyDevices, [](const std::weak_ptr<Monitor>& weak) {
        if (auto monitor = weak.lock()) monitor->bindDevices();
        if (auto monitor = weak.lock()) monitor->deviceEdge("devices-changed");
    });
    addSystemListener(kAudioHardwarePropertyDefaultInputDevice, [](const std::weak_ptr<Monitor>& weak) {
        if (auto monitor = weak.lock()) monitor->deviceEdge("default-input-changed");
    });
    if (processObjects_) {
        addSystemListener(kAudioHardwarePropertyProcessObjectList, [](const std::weak_ptr<Monitor>& weak) {
            if (auto monitor = weak.lock()) {
                monitor->openFastWindow();
                monitor->tick("process-list-changed", false);
            }
        });
    }

    queue_->async([self = shared_from_this()] {
        self->bindDevices();
        // The first reading is reported only inside the first clients event.
        self->deviceRunning_ = self->anyInputDeviceRunning();
        self->tick("initial", true);
    });
}

void Monitor::addSystemListener(std::uint32_t selector,
                                std::function<void(const std::weak_ptr<Monitor>&)> handler) {
    auto listener =
        std::make_shared<const std::function<void(std::uint32_t, const AudioObjectPropertyAddress*)>>(
            [weak = weak_from_this(), handler = std::move(handler)](
                std::uint32_t, const AudioObjectPropertyAddress*) { handler(weak); });
    // A failed registration only means that kind of change causes no work;
    // the timer's ticks go on.
    platform_.audio.addPropertyListenerBlock(systemObject, address(selector), queue_, std::move(listener));
}

}  // namespace sonarel
