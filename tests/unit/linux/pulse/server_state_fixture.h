#pragma once

#include <cstdint>
#include <string>

#include "linux/pulse/state.h"

// Server states for the tests of the mirror and the capture rules.
namespace sonarel::pulse {

// A server with a microphone (source 0, two channels), the speaker (sink 0)
// and the speaker's monitor (source 1).
inline PulseState serverWithMic() {
    PulseState state;
    state.sources[0] = {"mic", kPulseNoIndex, 2};
    state.sources[1] = {"speaker.monitor", 0, 2};
    state.sinks[0] = {"speaker", 2};
    state.defaultSourceName = "mic";
    return state;
}

// A client of process `pid`, which reported its pid and passed the check.
inline PulseClient clientOf(std::int32_t pid) {
    return {{{pulse_keys::processId, std::to_string(pid)}}, pid};
}

// Adds client `index` of process `pid` recording from `source`.
inline PulseSourceOutput& addCapture(PulseState& state, std::uint32_t index, std::int32_t pid,
                                     std::uint32_t source = 0) {
    state.clients[index] = clientOf(pid);
    state.sourceOutputs[index] = {source, index, false, "speex-float-1", {}, pid};
    return state.sourceOutputs[index];
}

}  // namespace sonarel::pulse
