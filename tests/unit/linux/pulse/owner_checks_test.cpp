/*
 * Runs PulseOwnerChecks over server states in which clients report their own pids, and looks at
 * which pids it accepts into the checkedPid of streams and clients. The facts about processes come
 * from tables in a Machine, read through an evidence object that the checks create by a callback,
 * and a second callback collects the messages. A test fills the tables, builds a state, calls
 * apply and then reads the state, the messages and the record of what was asked. Evidence is
 * remembered between calls of apply, so clear is needed to start over as if on a new connection.
 */
#include "linux/pulse/owner_checks.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "linux/pulse/capture_rules.h"
#include "linux/pulse/objects.h"
#include "linux/pulse/server_state_fixture.h"

namespace sonarel::pulse {
namespace {

using procfs::ClaimedPid;
using procfs::ProcessClaim;

// What the machine says, from tables: the pids that fit as they stand, and
// the candidates of each claimed pid. Counts what it was asked.
struct Machine {
    std::map<pid_t, ClaimedPid> asTheyStand;
    std::map<pid_t, ClaimCandidates> candidates;
    // Grows by one for each evidence object created, so 0 means that the checks had no need to
    // look at processes.
    int opened = 0;
    // Claimed pids in the order they were asked for, repeats included, which shows when remembered
    // evidence was used.
    std::vector<pid_t> askedCandidates;
    std::vector<std::string> serverPaths;
};

// Refers to the Machine instead of copying it, so what it records outlives the evidence object,
// and a test can change the tables between two calls of apply.
class TableEvidence : public ClaimEvidence {
public:
    explicit TableEvidence(Machine& machine) : machine_(machine) {}
    ClaimedPid check(const ProcessClaim& claim) override {
        auto it = machine_.asTheyStand.find(claim.pid);
        // A pid missing from the table gives an empty answer, the same as a claim that fits no
        // process.
        return it == machine_.asTheyStand.end() ? ClaimedPid{} : it->second;
    }
    ClaimCandidates candidates(const ProcessClaim& claim, const std::optional<std::string>&) override {
        // Recorded before the lookup, so questions that find no candidate are counted too.
        machine_.askedCandidates.push_back(claim.pid);
        auto it = machine_.candidates.find(claim.pid);
        return it == machine_.candidates.end() ? ClaimCandidates{} : it->second;
    }

private:
    Machine& machine_;
};

class OwnerChecksTest : public ::testing::Test {
protected:
    OwnerChecksTest() { checks.setServerPath("/run/user/1000/pulse/native"); }

    // The callbacks use machine and reports, which are declared after checks. They only capture
    // this, and the fixture's constructor body runs once all members exist.
    PulseOwnerChecks checks{[this](const std::string& path) {
                                ++machine.opened;
                                machine.serverPaths.push_back(path);
                                return std::make_unique<TableEvidence>(machine);
                            },
                            [this](std::string_view message) { reports.emplace_back(message); }};
    Machine machine;
    std::vector<std::string> reports;
};

// The checked pid starts out unset, so a value found there later was written by apply. The pid is
// text, as in the property list.
PulseClient clientReporting(const std::string& pid, const std::string& appId = {}) {
    PulseClient client{{{pulse_keys::processId, pid}, {pulse_keys::processBinary, "pacat"}}, std::nullopt};
    if (!appId.empty()) client.props[pulse_keys::applicationId] = appId;
    return client;
}

// Client `index` reporting `pid` and recording (or, corked, not).
void addClaimedCapture(PulseState& state, std::uint32_t index, const std::string& pid, bool corked = false,
                       const std::string& appId = {}) {
    state.clients[index] = clientReporting(pid, appId);
    // Client and stream share one index, and the stream has no properties of its own, so its claim
    // is the client's report.
    state.sourceOutputs[index] = {0, index, corked, "speex-float-1", {}, std::nullopt};
}

// A candidate holding `connections` to the server, of the program "pacat".
ClaimCandidate candidate(std::int32_t pid, int connections = 1, const std::string& identity = "pacat") {
    return {pid, connections, identity};
}

struct DecisionCase {
    const char* name;
    std::map<pid_t, ClaimedPid> asTheyStand;
    std::map<pid_t, ClaimCandidates> candidates;
    // Clients that report a pid: index -> (pid, records, application id);
    // one that records has stream `index`.
    struct Claimant {
        std::uint32_t index;
        std::string pid;
        bool records;
        bool corked = false;
        std::string appId = {};
    };
    std::vector<Claimant> claimants;
    // The pid expected for each stream after apply, with nullopt where the claim must be refused.
    std::map<std::uint32_t, std::optional<std::int32_t>> streamPids;
};

TEST_F(OwnerChecksTest, AStreamsProcessIsOneThatHoldsAConnectionAndIsNotClaimedMoreOftenThanItHoldsOnes) {
    // A process cannot back more claims than it has connections: pid 300 with one connection and
    // two claimants leaves the stream without a pid, and with two connections it is accepted. A
    // reported pid 1 may fit several sandboxes, here 4000 and 4001. They are shared out, one per
    // stream, only if there are as many claimants as candidates, all of them record, and program
    // and application id are the same. Otherwise the evidence cannot tell which process is
    // recording, and none is named.
    const std::vector<DecisionCase> cases = {
        {"its own pid, holding a connection",
         {{300, {300, false}}},
         {{300, {{candidate(300)}}}},
         {{5, "300", true}},
         {{5, 300}}},
        {"a pid no process holding a connection fits",
         {{300, {300, false}}},
         {},
         {{5, "300", true}},
         {{5, std::nullopt}}},
        {"a pid also claimed by the client that holds its one connection",
         {{300, {300, false}}},
         {{300, {{candidate(300)}}}},
         {{4, "300", false}, {5, "300", true}},
         {{5, std::nullopt}}},
        {"a pid claimed twice that holds two connections",
         {{300, {300, false}}},
         {{300, {{candidate(300, 2)}}}},
         {{4, "300", false}, {5, "300", true}},
         {{5, 300}}},
        {"one sandbox's process among those whose innermost pid it is",
         {},
         {{1, {{candidate(4000)}}}},
         {{5, "1", true}},
         {{5, 4000}}},
        {"two sandboxes of one program that both record",
         {},
         {{1, {{candidate(4000), candidate(4001)}}}},
         {{5, "1", true}, {6, "1", true}},
         {{5, 4000}, {6, 4001}}},
        {"two sandboxes of one program, one of them not recording",
         {},
         {{1, {{candidate(4000), candidate(4001)}}}},
         {{5, "1", true}, {6, "1", true, true}},
         {{5, std::nullopt}, {6, std::nullopt}}},
        {"two sandboxes of one program, only one of them claiming",
         {},
         {{1, {{candidate(4000), candidate(4001)}}}},
         {{5, "1", true}},
         {{5, std::nullopt}}},
        {"two sandboxes that report other application ids",
         {},
         {{1, {{candidate(4000), candidate(4001)}}}},
         {{5, "1", true, false, "org.example.A"}, {6, "1", true, false, "org.example.B"}},
         {{5, std::nullopt}, {6, std::nullopt}}},
        {"two sandboxes of different programs",
         {},
         {{1, {{candidate(4000), candidate(4001, 1, "other")}}}},
         {{5, "1", true}, {6, "1", true}},
         {{5, std::nullopt}, {6, std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine = Machine{c.asTheyStand, c.candidates, 0, {}, {}};
        // Cases reuse pids 300 and 1 with different tables, so evidence remembered from the case
        // before would give wrong answers.
        checks.clear();
        PulseState state = serverWithMic();
        for (const auto& claimant : c.claimants) {
            if (claimant.records) {
                addClaimedCapture(state, claimant.index, claimant.pid, claimant.corked, claimant.appId);
            } else {
                // This claimant has no stream, yet its claim still uses up one of the process's
                // connections.
                state.clients[claimant.index] = clientReporting(claimant.pid);
            }
        }
        checks.apply(state);
        for (const auto& [index, pid] : c.streamPids) EXPECT_EQ(state.sourceOutputs[index].checkedPid, pid);
    }
}

TEST_F(OwnerChecksTest, AClientsOwnClaimIsRefusedWhereTheEvidenceRefutesIt) {
    // Client 4 plays as process 300; client 5 records and claims 300 too.
    machine.asTheyStand[300] = {300, false};
    machine.candidates[300] = {{candidate(300)}};
    PulseState state = serverWithMic();
    state.clients[4] = clientReporting("300");
    addClaimedCapture(state, 5, "300");
    // Process 300 has one connection for two claims. Nothing shows which client is the real one,
    // so both are refused, and no process object is built.
    checks.apply(state);
    EXPECT_EQ(state.clients[4].checkedPid, std::nullopt);
    EXPECT_EQ(state.clients[5].checkedPid, std::nullopt);
    EXPECT_TRUE(PulseObjectIds().build(state).processes.empty());

    // A claim that fits as it stands, and that no stream's evidence speaks of.
    machine.asTheyStand[301] = {301, false};
    state.clients[6] = clientReporting("301");
    // Client 6 does not record, so no candidates are listed for 301; the plain check of its claim
    // is enough.
    checks.apply(state);
    EXPECT_EQ(state.clients[6].checkedPid, 301);
}

TEST_F(OwnerChecksTest, EvidenceIsGatheredOncePerClaimAndAgainOnlyWhereAClaimantChanged) {
    machine.asTheyStand[300] = {300, false};
    machine.candidates[300] = {{candidate(300, 2)}};
    PulseState state = serverWithMic();
    addClaimedCapture(state, 5, "300");
    checks.apply(state);
    EXPECT_EQ(machine.askedCandidates, std::vector<pid_t>{300});
    EXPECT_EQ(machine.serverPaths, std::vector<std::string>{"/run/user/1000/pulse/native"});

    // The stream sent again, a client that claims something unrelated.
    state.sourceOutputs[5] = {0, 5, true, "speex-float-1", {}, std::nullopt};
    machine.asTheyStand[700] = {700, false};
    state.clients[9] = clientReporting("700");
    checks.apply(state);
    EXPECT_EQ(machine.askedCandidates, std::vector<pid_t>{300});
    EXPECT_EQ(state.sourceOutputs[5].checkedPid, 300);

    // A client that claims the candidate comes, then goes: the candidate's
    // connections are counted afresh each time.
    state.clients[4] = clientReporting("300");
    // A second claimant of 300 makes the old count stale. Asked again, the process still has two
    // connections for two claims, so the stream keeps its pid.
    checks.apply(state);
    EXPECT_EQ(state.sourceOutputs[5].checkedPid, 300);
    machine.candidates[300] = {};  // its connection went with it
    state.clients.erase(4);
    checks.apply(state);
    // Asked three times: at first, when client 4 came and when it left. The last answer has no
    // candidate, so the stream loses its pid.
    EXPECT_EQ(machine.askedCandidates, (std::vector<pid_t>{300, 300, 300}));
    EXPECT_EQ(state.sourceOutputs[5].checkedPid, std::nullopt);
}

TEST_F(OwnerChecksTest, PeerCredentialsAreNeverChecked) {
    PulseState state = serverWithMic();
    addClaimedCapture(state, 5, "1");
    state.clients[5].props[pulse_keys::secPid] = "4100";
    checks.apply(state);
    // The credentials settle the owner, so no evidence is opened even though the client also
    // reports a pid.
    EXPECT_EQ(machine.opened, 0);
    EXPECT_EQ(streamOwnerPid(state.sourceOutputs[5], &state.clients[5]), 4100);

    // pipewire-pulse's credentials name itself: the self-report is checked.
    state.clients[5].props[pulse_keys::clientApi] = "pipewire-pulse";
    checks.apply(state);
    // The reported pid 1 is now looked up, and since the table has no candidate for it, the stream
    // ends up without an owner.
    EXPECT_EQ(machine.askedCandidates, std::vector<pid_t>{1});
    EXPECT_EQ(streamOwnerPid(state.sourceOutputs[5], &state.clients[5]), std::nullopt);
}

TEST_F(OwnerChecksTest, WithoutALocalServerNoClaimCounts) {
    machine.asTheyStand[300] = {300, false};
    machine.candidates[300] = {{candidate(300)}};
    // The tables would accept pid 300, so the refusal below can only come from the server path.
    checks.setServerPath("");
    PulseState state = serverWithMic();
    addClaimedCapture(state, 5, "300");
    checks.apply(state);
    EXPECT_TRUE(machine.askedCandidates.empty());
    EXPECT_EQ(state.sourceOutputs[5].checkedPid, std::nullopt);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(OwnerChecksTest, ACaptureWithoutAPidIsSaidOnceAndRunsItsDevice) {
    PulseState state = serverWithMic();
    addClaimedCapture(state, 5, "1");
    checks.apply(state);
    // A repeated apply stays quiet, and so does the next one with another reported pid: the
    // message belongs to the stream, not to the claim. The one report still names pid 1.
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
    // The microphone is in use whoever records, so the device counts as running although no
    // process can be listed for it.
    EXPECT_TRUE(objects.devices.begin()->second.runningSomewhere);
    EXPECT_TRUE(objects.processes.empty());

    // A corked stream is no recording to speak of.
    state.sourceOutputs[6] = {0, 5, true, "speex-float-1", {}, std::nullopt};
    // A pid of its own gives the corked stream a separate claim that also fits nothing, so its
    // silence is due to being corked.
    state.sourceOutputs[6].props[pulse_keys::processId] = "3";
    checks.apply(state);
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(OwnerChecksTest, AnUnreadableCheckIsMadeAgainAndNotSaid) {
    machine.asTheyStand[300] = {300, false};
    // The second value marks the candidates as unreadable, which differs from having found none:
    // the outcome says so and no message is sent.
    machine.candidates[300] = {{}, true};
    PulseState state = serverWithMic();
    addClaimedCapture(state, 5, "300");
    PulseOwnerChecks::Outcome outcome = checks.apply(state);
    EXPECT_TRUE(outcome.unreadable);
    EXPECT_EQ(state.sourceOutputs[5].checkedPid, std::nullopt);
    EXPECT_TRUE(reports.empty());

    machine.candidates[300] = {{candidate(300)}};
    // No claimant has changed, yet the evidence is asked for again, because an unreadable answer
    // is not remembered. Now 300 holds a connection, and both stream and client get the pid.
    outcome = checks.apply(state);
    EXPECT_FALSE(outcome.unreadable);
    EXPECT_TRUE(outcome.changed);
    EXPECT_EQ(state.sourceOutputs[5].checkedPid, 300);
    EXPECT_EQ(state.clients[5].checkedPid, 300);
}

TEST(UnixSocketPathTest, TakesThePathOfALocalServerOnly) {
    // A leading part in braces and the "unix:" prefix are cut off, and a bare absolute path is
    // taken as it is. A tcp address or a brace that is not closed gives no path.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/run/user/1000/pulse/native", "/run/user/1000/pulse/native"},
        {"unix:/tmp/pulse/native", "/tmp/pulse/native"},
        {"{0123abcd}unix:/run/pulse/native", "/run/pulse/native"},
        {"tcp:localhost:4713", ""},
        {"{0123abcd", ""},
        {"", ""},
    };
    for (const auto& [server, path] : cases) EXPECT_EQ(unixSocketPath(server), path) << server;
}

}  // namespace
}  // namespace sonarel::pulse
