#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "linux/procfs/claimed_process.h"
#include "linux/pulse/state.h"

namespace sonarel::pulse {

// A process id as the sound server's proplists carry it: decimal digits only,
// above 0 and within 32 bits; anything else is no pid at all.
std::optional<std::int32_t> parsePulsePid(std::string_view text);

// The peer credentials PipeWire saw on the socket, unless the proplist is of
// a connection to pipewire-pulse (then they name the pulse server).
std::optional<std::int32_t> trustedPid(const PulseProps& props);

// What a proplist reports about its own process, each entry taken from
// `props`, else from `fallback`; nullopt when it reports no valid pid.
std::optional<procfs::ProcessClaim> processClaim(const PulseProps& props, const PulseProps* fallback);

// The process behind a client connection: its trusted pid, else its
// self-reported pid as checked (`checkedPid`).
std::optional<std::int32_t> clientPid(const PulseClient& client);

// The process behind a stream, trusted sources first: its own trusted pid,
// its client's, else its checked self-reported pid. `client` is the stream's
// client when known.
std::optional<std::int32_t> streamOwnerPid(const PulseSourceOutput& stream, const PulseClient* client);

// The desktop application id of a stream's owner, when it has one.
std::optional<std::string> streamBundle(const PulseSourceOutput& stream, const PulseClient* client);
std::optional<std::string> clientBundle(const PulseClient& client);

// Whether a stream is somebody recording the microphone: running, on a real
// input (not a sink's monitor), not a volume meter, and opened by a client
// rather than by one of the server's own modules.
bool capturesMicrophone(const PulseSourceOutput& stream, const PulseState& state);

}  // namespace sonarel::pulse
