// The capture rules and the object table built on them, over a sound
// server's state with arbitrary stream and client properties: pids come only
// from well-formed entries, ids are valid UTF-8, and a stream counts as a
// capture only when every rule says so.
#include "linux/pulse/capture_rules.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "fuzz_check.h"
#include "linux/pulse/objects.h"
#include "linux/pulse/owner_checks.h"

using namespace sonarel;
using namespace sonarel::pulse;

namespace {

// Every self-reported pid checks out as it stands and holds more connections
// than any input can claim it for.
class TrustingEvidence : public ClaimEvidence {
public:
    procfs::ClaimedPid check(const procfs::ProcessClaim& claim) override { return {claim.pid, false}; }
    ClaimCandidates candidates(const procfs::ProcessClaim& claim, const std::optional<std::string>&) override {
        // The count of 65536 is far above the at most 3 clients and 4 streams an input creates, so
        // the connection count cannot be what turns a claim down.
        return {{{claim.pid, 1 << 16, std::to_string(claim.pid)}}, false};
    }
};

// A second, plain reading of a pid, to hold parsePulsePid against: digits only, from 1 to
// 2147483647. "007" gives 7, while "", "0", "-5" and " 5" give nothing.
std::optional<std::int32_t> referencePid(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Tested after each digit, so the value is at most 2147483647 before the next
        // multiplication and a long run of digits cannot overflow the 64-bit integer.
        if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Half of the draws (2 and 3) are arbitrary bytes, which may be invalid UTF-8; the 64-bit numbers
// include negatives and values too large for a pid.
std::string takeValue(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return std::to_string(in.ConsumeIntegral<std::int64_t>());
        case 1:
            return in.ConsumeBool() ? "true" : "pipewire-pulse";
        default:
            return in.ConsumeRandomLengthString(24);
    }
}

PulseProps takeProps(FuzzedDataProvider& in) {
    PulseProps props;
    for (int count = in.ConsumeIntegralInRange(0, 6); count > 0; --count) {
        // Random text would seldom spell a key from pulse_keys::all, so about half of the keys are
        // picked from there.
        std::string key = in.ConsumeBool() ? std::string(in.PickValueInArray(pulse_keys::all))
                                           : in.ConsumeRandomLengthString(24);
        std::string value = takeValue(in);
        props[std::move(key)] = std::move(value);
    }
    return props;
}

// The range 0 to 3 matches the keys given to sources and clients below, so an index may name an
// existing entry, a missing one or none.
std::uint32_t takeIndex(FuzzedDataProvider& in) {
    return in.ConsumeBool() ? kPulseNoIndex : in.ConsumeIntegralInRange<std::uint32_t>(0, 3);
}

// Takes the pids under every key, not just those a rule reads: a pid outside this set was made up,
// but one inside it may still come from the wrong key.
std::set<std::int32_t> pidsIn(const PulseProps& props) {
    std::set<std::int32_t> pids;
    for (const auto& [key, value] : props) {
        if (auto pid = referencePid(value)) pids.insert(*pid);
    }
    return pids;
}

void checkPidParsing(const PulseProps& props) {
    for (const auto& [key, value] : props) FUZZ_CHECK(parsePulsePid(value) == referencePid(value));
}

void checkBundle(const std::optional<std::string>& bundle) {
    if (!bundle) return;
    FUZZ_CHECK(!bundle->empty());
    fuzz::checkText(*bundle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    PulseState state;
    for (int count = in.ConsumeIntegralInRange(0, 3); count > 0; --count) {
        // A repeated index reuses its entry and overwrites it, so the state may hold fewer sources
        // than were drawn; clients and streams behave alike.
        PulseSource& source = state.sources[in.ConsumeIntegralInRange<std::uint32_t>(0, 3)];
        source.name = in.ConsumeRandomLengthString(8);
        source.monitorOfSink = takeIndex(in);
        source.channels = in.ConsumeIntegralInRange(0u, 8u);
    }
    for (int count = in.ConsumeIntegralInRange(0, 3); count > 0; --count) {
        PulseClient& client = state.clients[in.ConsumeIntegralInRange<std::uint32_t>(0, 3)];
        client.props = takeProps(in);
    }
    for (int count = in.ConsumeIntegralInRange(0, 4); count > 0; --count) {
        PulseSourceOutput& stream = state.sourceOutputs[in.ConsumeIntegralInRange<std::uint32_t>(0, 7)];
        stream.source = takeIndex(in);
        stream.client = takeIndex(in);
        stream.corked = in.ConsumeBool();
        stream.resampleMethod = in.ConsumeBool() ? "peaks" : in.ConsumeRandomLengthString(8);
        stream.props = takeProps(in);
    }

    // The factory ignores its argument, so every evidence object is a TrustingEvidence. The checks
    // below read the state as apply leaves it.
    PulseOwnerChecks checks([](const std::string&) { return std::make_unique<TrustingEvidence>(); });
    checks.setServerPath("/run/fuzz/native");
    checks.apply(state);

    for (const auto& [index, client] : state.clients) {
        checkPidParsing(client.props);
        if (auto pid = clientPid(client)) FUZZ_CHECK(pidsIn(client.props).contains(*pid));
        checkBundle(clientBundle(client));
    }
    for (const auto& [index, stream] : state.sourceOutputs) {
        checkPidParsing(stream.props);
        auto client = state.clients.find(stream.client);
        // A stream whose client is kPulseNoIndex or not in the table gets a null owner, which the
        // stream rules must accept.
        const PulseClient* owner = client == state.clients.end() ? nullptr : &client->second;
        if (auto pid = streamOwnerPid(stream, owner)) {
            FUZZ_CHECK(pidsIn(stream.props).contains(*pid) || (owner && pidsIn(owner->props).contains(*pid)));
        }
        checkBundle(streamBundle(stream, owner));
        // Checked one way only: a capture must meet these conditions, but a stream that meets them
        // and is not counted passes.
        if (capturesMicrophone(stream, state)) {
            FUZZ_CHECK(!stream.corked && stream.client != kPulseNoIndex && stream.resampleMethod != "peaks");
            auto source = state.sources.find(stream.source);
            FUZZ_CHECK(source != state.sources.end() && source->second.monitorOfSink == kPulseNoIndex);
        }
    }

    PulseObjectIds ids;
    const PulseObjects objects = ids.build(state);
    for (const auto& [id, process] : objects.processes) {
        FUZZ_CHECK(process.pid > 0);
        checkBundle(process.bundle);
    }
    // Building again from an unchanged state with the same ids must neither add nor lose a
    // process; only the number is compared.
    FUZZ_CHECK(ids.build(state).processes.size() == objects.processes.size());
    return 0;
}
