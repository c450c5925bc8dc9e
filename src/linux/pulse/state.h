#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace sonarel::pulse {

// What the sound server has told this client, as plain values. The sound
// server names its objects by per-kind indices that it may reuse after a
// restart; the audio object ids handed to the program are made elsewhere.
constexpr std::uint32_t kPulseNoIndex = 0xFFFFFFFFu;  // PA_INVALID_INDEX

// The entries of a proplist that decide ownership and what a stream is;
// every other entry is dropped on arrival.
using PulseProps = std::map<std::string, std::string, std::less<>>;

struct PulseSource {
    std::string name;
    std::uint32_t monitorOfSink = kPulseNoIndex;  // set when the source records a sink
    std::uint32_t channels = 0;

    bool operator==(const PulseSource&) const = default;
};

struct PulseSink {
    std::string name;
    std::uint32_t channels = 0;

    bool operator==(const PulseSink&) const = default;
};

struct PulseSourceOutput {
    std::uint32_t source = kPulseNoIndex;
    std::uint32_t client = kPulseNoIndex;  // none for streams the server's modules make
    bool corked = false;
    std::string resampleMethod;
    PulseProps props;
    // The host pid of the process that the stream's (or its client's)
    // self-reported pid names, once checked against /proc; none when it
    // names no process for sure. Unused where the server knows the peer.
    std::optional<std::int32_t> checkedPid;

    bool operator==(const PulseSourceOutput&) const = default;
};

struct PulseClient {
    PulseProps props;
    std::optional<std::int32_t> checkedPid;  // as for a stream

    bool operator==(const PulseClient&) const = default;
};

struct PulseState {
    std::map<std::uint32_t, PulseSource> sources;
    std::map<std::uint32_t, PulseSink> sinks;
    std::map<std::uint32_t, PulseSourceOutput> sourceOutputs;
    std::map<std::uint32_t, PulseClient> clients;
    std::string defaultSourceName;

    bool operator==(const PulseState&) const = default;
};

// Proplist keys that the ownership and capture rules read.
namespace pulse_keys {
inline constexpr const char* secPid = "pipewire.sec.pid";
inline constexpr const char* clientApi = "client.api";
inline constexpr const char* processId = "application.process.id";
inline constexpr const char* processBinary = "application.process.binary";
inline constexpr const char* processUser = "application.process.user";
inline constexpr const char* processMachineId = "application.process.machine_id";
inline constexpr const char* applicationId = "application.id";
inline constexpr const char* portalAppId = "pipewire.access.portal.app_id";
inline constexpr const char* streamMonitor = "stream.monitor";
inline constexpr const char* all[] = {secPid,        clientApi,   processId,
                                      processBinary, processUser, processMachineId,
                                      applicationId, portalAppId, streamMonitor};
}  // namespace pulse_keys

}  // namespace sonarel::pulse
