#include "linux/pulse/owner_checks.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "linux/pulse/capture_rules.h"
#include "linux/pulse/mirror.h"
#include "linux/pulse/objects.h"
#include "linux/pulse/server_state_fixture.h"

namespace sonarel::pulse {
namespace {

using procfs::ClaimedPid;
using procfs::ProcessClaim;

// Resolves claims from a table and counts what it was asked.
class OwnerChecksTest : public ::testing::Test {
protected:
    PulseOwnerChecks checks{[this](const ProcessClaim& claim, bool acrossNamespaces) {
                                asked.push_back({claim.pid, acrossNamespaces});
                                auto it = answers.find(claim.pid);
                                return it == answers.end() ? ClaimedPid{} : it->second;
                            },
                            [this](std::string_view message) { reports.emplace_back(message); }};
    std::map<pid_t, ClaimedPid> answers;
    std::vector<std::pair<pid_t, bool>> asked;  // (claimed pid, across namespaces)
    std::vector<std::string> reports;
};

// A capture by a client that reports `pid` (and pacat as its program).
PulseState captureReporting(const std::string& pid) {
    PulseState state = serverWithMic();
    state.clients[5] = {{{pulse_keys::processId, pid}, {pulse_keys::processBinary, "pacat"}}, std::nullopt};
    state.sourceOutputs[5] = {0, 5, false, "speex-float-1", {}, std::nullopt};
    return state;
}

TEST_F(OwnerChecksTest, AStreamIsCheckedAcrossNamespacesItsClientOnlyAsItStands) {
    answers[1] = {4000, false};
    PulseState state = captureReporting("1");
    EXPECT_TRUE(checks.apply(state).changed);
    EXPECT_EQ(state.sourceOutputs[5].checkedPid, 4000);
    EXPECT_EQ(streamOwnerPid(state.sourceOutputs[5], &state.clients[5]), 4000);
    EXPECT_EQ(asked, (std::vector<std::pair<pid_t, bool>>{{1, false}, {1, true}}));
    EXPECT_TRUE(reports.empty());
}

TEST_F(OwnerChecksTest, EachClaimIsCheckedOnceUntilItChanges) {
    answers[300] = {300, false};
    PulseState state = captureReporting("300");
    checks.apply(state);
    asked.clear();

    // The server sends the stream again (its info changed): a fresh record
    // without a result, whose claim is the same.
    state.sourceOutputs[5] = {0, 5, true, "speex-float-1", {}, std::nullopt};
    checks.apply(state);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(state.sourceOutputs[5].checkedPid, 300);

    state.clients[5].props[pulse_keys::processId] = "301";
    checks.apply(state);
    EXPECT_EQ(asked, (std::vector<std::pair<pid_t, bool>>{{301, false}, {301, true}}));
    EXPECT_EQ(state.sourceOutputs[5].checkedPid, std::nullopt);
}

TEST_F(OwnerChecksTest, PeerCredentialsAreNeverChecked) {
    PulseState state = captureReporting("1");
    state.clients[5].props[pulse_keys::secPid] = "4100";
    checks.apply(state);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(streamOwnerPid(state.sourceOutputs[5], &state.clients[5]), 4100);

    // pipewire-pulse's credentials name itself: the self-report is checked.
    state.clients[5].props[pulse_keys::clientApi] = "pipewire-pulse";
    checks.apply(state);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(streamOwnerPid(state.sourceOutputs[5], &state.clients[5]), std::nullopt);
}

TEST_F(OwnerChecksTest, ACaptureWithoutAPidIsSaidOnceAndRunsItsDevice) {
    PulseState state = captureReporting("1");
    checks.apply(state);
    checks.apply(state);
    state.clients[5].props[pulse_keys::processId] = "2";
    checks.apply(state);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("\"pacat\""), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("pid 1"), std::string::npos) << reports[0];

    // The same stream index in a new connection is another stream.
    checks.clear();
    checks.apply(state);
    EXPECT_EQ(reports.size(), 2u);

    PulseObjects objects = PulseObjectIds().build(state);
    EXPECT_TRUE(objects.devices.begin()->second.runningSomewhere);
    EXPECT_TRUE(objects.processes.empty());
}

TEST_F(OwnerChecksTest, ANonCapturingStreamWithoutAPidIsNotSaid) {
    PulseState state = captureReporting("1");
    state.sourceOutputs[5].corked = true;
    checks.apply(state);
    EXPECT_TRUE(reports.empty());
}

TEST_F(OwnerChecksTest, AnUnreadableCheckIsMadeAgainAndNotSaid) {
    answers[300] = {std::nullopt, true};
    PulseState state = captureReporting("300");
    PulseOwnerChecks::Outcome outcome = checks.apply(state);
    EXPECT_TRUE(outcome.unreadable);
    EXPECT_EQ(state.sourceOutputs[5].checkedPid, std::nullopt);
    EXPECT_TRUE(reports.empty());

    answers[300] = {300, false};
    outcome = checks.apply(state);
    EXPECT_FALSE(outcome.unreadable);
    EXPECT_TRUE(outcome.changed);
    EXPECT_EQ(state.sourceOutputs[5].checkedPid, 300);
    EXPECT_EQ(state.clients[5].checkedPid, 300);
}

TEST_F(OwnerChecksTest, ResultsOfGoneObjectsAreForgotten) {
    answers[300] = {300, false};
    PulseState state = captureReporting("300");
    checks.apply(state);
    state.sourceOutputs.erase(5);
    state.clients.erase(5);
    checks.apply(state);
    asked.clear();
    state = captureReporting("300");
    checks.apply(state);
    EXPECT_EQ(asked.size(), 2u);
}

}  // namespace
}  // namespace sonarel::pulse
