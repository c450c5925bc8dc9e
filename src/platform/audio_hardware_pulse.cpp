#include "platform/audio_hardware_pulse.h"

namespace sonarel {

PulseAudioHardware::PulseAudioHardware(std::chrono::milliseconds firstStateWait)
    : connection_([this](const PulseState& state) { publish(state); }) {
    connection_.waitForFirstAttempt(firstStateWait);
}

}  // namespace sonarel
