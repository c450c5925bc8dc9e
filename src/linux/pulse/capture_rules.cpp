#include "linux/pulse/capture_rules.h"

#include <charconv>

#include "text/utf8.h"

namespace sonarel::pulse {
namespace {

const std::string* find(const PulseProps& props, std::string_view key) {
    auto it = props.find(key);
    return it == props.end() ? nullptr : &it->second;
}

std::optional<std::int32_t> pidEntry(const PulseProps& props, std::string_view key) {
    const std::string* text = find(props, key);
    return text ? parsePulsePid(*text) : std::nullopt;
}

std::optional<std::string> entry(const PulseProps& props, const PulseProps* fallback, std::string_view key) {
    if (const std::string* text = find(props, key)) return *text;
    if (const std::string* text = fallback ? find(*fallback, key) : nullptr) return *text;
    return std::nullopt;
}

std::optional<std::string> nonEmptyEntry(const PulseProps* props, std::string_view key) {
    if (!props) return std::nullopt;
    const std::string* text = find(*props, key);
    if (!text || text->empty()) return std::nullopt;
    return repairUtf8(*text);
}

}  // namespace

std::optional<std::int32_t> parsePulsePid(std::string_view text) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::int32_t pid = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
    return pid;
}

std::optional<std::int32_t> trustedPid(const PulseProps& props) {
    const std::string* api = find(props, pulse_keys::clientApi);
    if (api && *api == "pipewire-pulse") return std::nullopt;
    return pidEntry(props, pulse_keys::secPid);
}

std::optional<procfs::ProcessClaim> processClaim(const PulseProps& props, const PulseProps* fallback) {
    auto pid = pidEntry(props, pulse_keys::processId);
    if (!pid && fallback) pid = pidEntry(*fallback, pulse_keys::processId);
    if (!pid) return std::nullopt;
    return procfs::ProcessClaim{*pid, entry(props, fallback, pulse_keys::processBinary),
                                entry(props, fallback, pulse_keys::processUser),
                                entry(props, fallback, pulse_keys::processMachineId)};
}

std::optional<std::int32_t> clientPid(const PulseClient& client) {
    if (auto pid = trustedPid(client.props)) return pid;
    return client.checkedPid;
}

std::optional<std::int32_t> streamOwnerPid(const PulseSourceOutput& stream, const PulseClient* client) {
    if (auto pid = trustedPid(stream.props)) return pid;
    if (client) {
        if (auto pid = trustedPid(client->props)) return pid;
    }
    return stream.checkedPid;
}

std::optional<std::string> streamBundle(const PulseSourceOutput& stream, const PulseClient* client) {
    const PulseProps* clientProps = client ? &client->props : nullptr;
    for (std::string_view key : {pulse_keys::applicationId, pulse_keys::portalAppId}) {
        if (auto id = nonEmptyEntry(&stream.props, key)) return id;
        if (auto id = nonEmptyEntry(clientProps, key)) return id;
    }
    return std::nullopt;
}

std::optional<std::string> clientBundle(const PulseClient& client) {
    if (auto id = nonEmptyEntry(&client.props, pulse_keys::applicationId)) return id;
    return nonEmptyEntry(&client.props, pulse_keys::portalAppId);
}

bool capturesMicrophone(const PulseSourceOutput& stream, const PulseState& state) {
    if (stream.corked || stream.client == kPulseNoIndex) return false;
    auto source = state.sources.find(stream.source);
    if (source == state.sources.end() || source->second.monitorOfSink != kPulseNoIndex) return false;
    if (stream.resampleMethod == "peaks") return false;
    const std::string* monitor = find(stream.props, pulse_keys::streamMonitor);
    return !(monitor && *monitor == "true");
}

}  // namespace sonarel::pulse
