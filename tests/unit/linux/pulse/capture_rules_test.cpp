/*
 * Checks three decisions made from PulseAudio properties: which pid owns a stream, which process a
 * stream and its client claim to be, and whether a stream counts as recording a microphone. Each
 * test runs a table of cases through one function and prints the case name on failure. The first
 * two tests build their streams, clients and property lists by hand, while the last one alters a
 * capture in the shared fixture state.
 */
#include "linux/pulse/capture_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "linux/pulse/server_state_fixture.h"

namespace sonarel::pulse {
namespace {

// Credentials on the stream win, then those on the client unless its client.api is pipewire-pulse,
// and last comes the stream's checked pid. The raw application.process.id is not used as it
// stands: the first case reports 40 but expects 50.
TEST(PulseCaptureRules, OwnerPidPrefersPeerCredentialsThenTheCheckedSelfReport) {
    struct Case {
        const char* name;
        PulseProps stream;
        PulseProps client;
        std::optional<std::int32_t> pid;
    };
    // The stream's self-reported pid checked out as 50.
    const Case cases[] = {
        {"nothing trusted", {}, {{"application.process.id", "40"}}, 50},
        {"peer credentials on the client before any self-report",
         {{"application.process.id", "41"}},
         {{"pipewire.sec.pid", "42"}, {"application.process.id", "40"}},
         42},
        {"peer credentials on the stream first",
         {{"pipewire.sec.pid", "43"}},
         {{"pipewire.sec.pid", "42"}},
         43},
        {"pipewire-pulse's own credentials are skipped",
         {},
         {{"pipewire.sec.pid", "7"}, {"client.api", "pipewire-pulse"}, {"application.process.id", "40"}},
         50},
        {"bad trusted falls back", {{"pipewire.sec.pid", "x"}}, {}, 50},
    };
    for (const Case& c : cases) {
        PulseSourceOutput stream{0, 1, false, "", c.stream, 50};
        // The client has a checked pid of its own, 60, which no case expects, so a lookup that
        // took it instead of the stream's 50 would fail.
        PulseClient client{c.client, 60};
        EXPECT_EQ(streamOwnerPid(stream, &client), c.pid) << c.name;
    }
    PulseSourceOutput orphan{0, kPulseNoIndex, false, "", {{"application.process.id", "45"}}, 45};
    EXPECT_EQ(streamOwnerPid(orphan, nullptr), 45);
    // Without a checked pid, the reported 45 must not come through as the owner.
    PulseSourceOutput unchecked{0,           kPulseNoIndex, false, "", {{"application.process.id", "45"}},
                                std::nullopt};
    EXPECT_EQ(streamOwnerPid(unchecked, nullptr), std::nullopt);
}

TEST(PulseCaptureRules, AClaimTakesEachEntryFromTheStreamThenTheClient) {
    struct Case {
        const char* name;
        PulseProps stream;
        PulseProps client;
        std::optional<procfs::ProcessClaim> claim;
    };
    const PulseProps full{{"application.process.id", "40"},
                          {"application.process.binary", "pacat"},
                          {"application.process.user", "alice"},
                          {"application.process.machine_id", "m1"}};
    // A claim needs a pid that is a whole, positive number in range; the other details are
    // optional. For example, 4294967297 is 2^32 + 1, so a parse that cut it to 32 bits would claim
    // pid 1 instead of nothing.
    const Case cases[] = {
        {"nothing", {}, {}, std::nullopt},
        {"client's report", {}, full, procfs::ProcessClaim{40, "pacat", "alice", "m1"}},
        {"stream's pid, client's details",
         {{"application.process.id", "41"}},
         full,
         procfs::ProcessClaim{41, "pacat", "alice", "m1"}},
        {"only a pid", {{"application.process.id", "41"}}, {}, procfs::ProcessClaim{41, {}, {}, {}}},
        {"details without a pid", {{"application.process.binary", "pacat"}}, {}, std::nullopt},
        {"not a number", {{"application.process.id", "abc"}}, {}, std::nullopt},
        {"trailing garbage", {{"application.process.id", "12x"}}, {}, std::nullopt},
        {"zero", {{"application.process.id", "0"}}, {}, std::nullopt},
        {"negative", {{"application.process.id", "-5"}}, {}, std::nullopt},
        {"out of range", {{"application.process.id", "4294967297"}}, {}, std::nullopt},
        {"empty", {{"application.process.id", ""}}, {}, std::nullopt},
        {"a stream's bad pid falls back to the client's",
         {{"application.process.id", "x"}},
         {{"application.process.id", "40"}},
         procfs::ProcessClaim{40, {}, {}, {}}},
    };
    for (const Case& c : cases) EXPECT_EQ(processClaim(c.stream, &c.client), c.claim) << c.name;
}

TEST(PulseCaptureRules, OnlyRunningRecordingsOfARealInputByAClientCount) {
    struct Case {
        const char* name;
        std::function<void(PulseSourceOutput&)> change;
        bool counts;
    };
    // Apart from the untouched recording and the "false" property, each change breaks one
    // condition of a capture that would otherwise count, so a failure points to that condition.
    const Case cases[] = {
        {"plain recording", [](PulseSourceOutput&) {}, true},
        {"corked", [](PulseSourceOutput& s) { s.corked = true; }, false},
        {"records the speaker's monitor", [](PulseSourceOutput& s) { s.source = 1; }, false},
        {"unknown source", [](PulseSourceOutput& s) { s.source = 9; }, false},
        {"PulseAudio volume meter", [](PulseSourceOutput& s) { s.resampleMethod = "peaks"; }, false},
        {"PipeWire volume meter", [](PulseSourceOutput& s) { s.props["stream.monitor"] = "true"; }, false},
        {"stream.monitor false", [](PulseSourceOutput& s) { s.props["stream.monitor"] = "false"; }, true},
        {"made by a module, no client", [](PulseSourceOutput& s) { s.client = kPulseNoIndex; }, false},
    };
    for (const Case& c : cases) {
        PulseState state = serverWithMic();
        // addCapture returns the stream held in the state, so the change is visible when stream 5
        // is read back below.
        c.change(addCapture(state, 5, 100));
        EXPECT_EQ(capturesMicrophone(state.sourceOutputs[5], state), c.counts) << c.name;
    }
}

}  // namespace
}  // namespace sonarel::pulse
