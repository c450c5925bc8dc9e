#include "snapshot/client_sweep.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "audio/audio_queries.h"
#include "platform/process_table.h"
#include "process/process_lookups.h"
#include "support/audio_object_model.h"
#include "support/process_table_model.h"
#include "text/utf8.h"

namespace sonarel {
namespace {

using testing::AudioObjectModel;
using testing::ProcessTableModel;

// A process known to the table: its parent, executable and application id.
void addProcess(ProcessTableModel& table, pid_t pid, pid_t ppid, std::string exe,
                std::optional<std::string> app = std::nullopt) {
    table.setParent(pid, ppid);
    table.setPath(pid, std::move(exe));
    if (app) table.setAppId(pid, *app);
}

class ClientSweep : public ::testing::Test {
protected:
    ClientSweep() {
        addProcess(processes, 1, 0, "/sbin/init");
        addProcess(processes, 100, 1, "/usr/bin/host", "com.example.host");  // the host
        addProcess(processes, 4000, 100, "/usr/bin/sonarel");                // the helper, its child
        addProcess(processes, 200, 1, "/usr/lib/launcher", "org.example.Launcher");
        addProcess(processes, 300, 200, "/usr/bin/zoom", "us.zoom.xos");
        processes.setPid(4000);
        options.selfPid = 100;
    }

    std::vector<Client> sweep() {
        ProcessLookups lookups(processes);
        return sweepClients(options, audio, lookups);
    }

    AudioObjectModel audio;
    ProcessTableModel processes;
    Options options;
};

TEST_F(ClientSweep, ReportsACapturingProcessWithItsParent) {
    audio.addProcess(300, 1, "us.zoom.xos");
    const auto clients = sweep();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].pid, 300);
    EXPECT_EQ(clients[0].ppid, 200);
    EXPECT_EQ(clients[0].bundle, "us.zoom.xos");
    EXPECT_EQ(clients[0].parentBundle, "org.example.Launcher");
    EXPECT_EQ(clients[0].exe, "/usr/bin/zoom");
}

TEST_F(ClientSweep, SkipsObjectsNotRunningInputOrWithoutAValidPid) {
    audio.addProcess(300, 0);
    audio.addProcess(300, 2);
    audio.addProcess(0, 1);
    audio.addProcess(-5, 1);
    const auto failing = audio.addProcess(300, 1);
    audio.failData(failing, kAudioProcessPropertyIsRunningInput, -50);
    const auto noPid = audio.addProcess(300, 1);
    audio.failData(noPid, kAudioProcessPropertyPID, -50);
    EXPECT_TRUE(sweep().empty());
}

TEST_F(ClientSweep, EmptyOrFailedProcessListMakesNoOtherLookup) {
    EXPECT_TRUE(sweep().empty());
    audio.addProcess(300, 1);
    audio.failSize(systemObject, kAudioHardwarePropertyProcessObjectList, -50);
    audio.resetCounts();
    EXPECT_TRUE(sweep().empty());
    EXPECT_EQ(audio.dataCalls(), 0u);
    EXPECT_EQ(processes.recordLookups(), 0u);
}

TEST_F(ClientSweep, EmptyBundleFallsBackToTheRunningApplicationAndIsTestedAsSuch) {
    audio.addProcess(300, 1, "");
    audio.addProcess(300, 1, std::nullopt);  // a string property with no string
    auto clients = sweep();
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_EQ(clients[0].bundle, "us.zoom.xos");
    EXPECT_EQ(clients[1].bundle, "us.zoom.xos");

    options.ignorePrefixes = {"us.zoom"};
    EXPECT_TRUE(sweep().empty());
}

struct ExclusionCase {
    const char* name;
    std::string selfBundle;
    std::vector<std::string> ignorePrefixes;
    std::string bundle;
    bool excluded;
};
void PrintTo(const ExclusionCase& c, std::ostream* os) { *os << c.name; }

class ClientSweepExclusion : public ClientSweep, public ::testing::WithParamInterface<ExclusionCase> {};

TEST_P(ClientSweepExclusion, PrefixTests) {
    const auto& c = GetParam();
    options.selfBundle = c.selfBundle;
    options.ignorePrefixes = c.ignorePrefixes;
    addProcess(processes, 700, 1, "/usr/bin/rec");  // no running application
    audio.addProcess(700, 1, c.bundle);
    EXPECT_EQ(sweep().empty(), c.excluded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientSweepExclusion,
    ::testing::Values(
        ExclusionCase{"self_bundle_itself", "us.zoom.xos", {}, "us.zoom.xos", true},
        ExclusionCase{"self_bundle_dot_child", "us.zoom", {}, "us.zoom.xos", true},
        ExclusionCase{"no_boundary_rule", "us.zo", {}, "us.zoom.xos", true},
        ExclusionCase{"case_sensitive", "US.ZOOM", {}, "us.zoom.xos", false},
        ExclusionCase{"empty_self_bundle_excludes_nothing", "", {}, "us.zoom.xos", false},
        ExclusionCase{"empty_bundle_passes", "us.zoom", {"com"}, "", false},
        ExclusionCase{"second_ignore_prefix", "", {"com.", "us."}, "us.zoom.xos", true},
        ExclusionCase{"prefix_longer_than_bundle", "", {"us.zoom.xos.extra"}, "us.zoom.xos", false},
        // "\u00e9" is the composed é, "e\u0301" the decomposed one.
        ExclusionCase{
            "composed_self_bundle_decomposed_id", "org.\u00e9quipe", {}, "org.e\u0301quipe.Call", true},
        ExclusionCase{"decomposed_ignore_prefix_composed_id", "", {"org.e\u0301"}, "org.\u00e9quipe", true},
        ExclusionCase{"prefix_ending_inside_a_character", "org.e", {"org.e"}, "org.e\u0301quipe", false},
        ExclusionCase{"invalid_bytes_after_a_matching_prefix", "", {"org.\u00e9"}, "org.e\u0301\xFF", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientSweep, LeavesOutTheHostTreeAndTheHelperItself) {
    addProcess(processes, 101, 100, "/usr/bin/host-renderer");
    audio.addProcess(100, 1, "");   // the host
    audio.addProcess(101, 1, "");   // its child
    audio.addProcess(4000, 1, "");  // the helper, inside the host's tree
    EXPECT_TRUE(sweep().empty());

    // Outside the host's tree the helper is still left out by its own pid.
    processes.setParent(4000, 1);
    EXPECT_TRUE(sweep().empty());
}

// Descriptors used up: the host's own recording cannot be told from
// another's, and is left out rather than reported as a call.
TEST_F(ClientSweep, AClientWhoseAncestryCannotBeReadIsNotReported) {
    addProcess(processes, 101, 100, "/usr/bin/host-renderer");
    audio.addProcess(101, 1, "");  // the host's own recording
    audio.addProcess(300, 1, "us.zoom.xos");
    processes.setRecordStatus(101, EMFILE);
    processes.setRecordStatus(300, EMFILE);
    EXPECT_TRUE(sweep().empty());

    // Once the table reads again, the call is back and the host's is still out.
    processes.removeProcess(101);
    processes.removeProcess(300);
    addProcess(processes, 101, 100, "/usr/bin/host-renderer");
    addProcess(processes, 300, 200, "/usr/bin/zoom");
    const auto clients = sweep();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].pid, 300);

    // Without a host tree to leave out, nothing unreadable can be the host's.
    options.selfPid = 0;
    processes.setRecordStatus(300, EMFILE);
    ASSERT_EQ(sweep().size(), 2u);
}

TEST_F(ClientSweep, ParentBelowTwoOrUnknownGetsNoParentBundleLookup) {
    addProcess(processes, 500, 1, "/usr/bin/arecord");
    audio.addProcess(500, 1, "");
    audio.addProcess(600, 1, "org.example.Gone");  // not in the table
    const auto clients = sweep();
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_EQ(clients[0].ppid, 1);
    EXPECT_EQ(clients[0].parentBundle, "");
    EXPECT_EQ(clients[0].bundle, "");
    EXPECT_EQ(clients[1].ppid, -1);
    EXPECT_EQ(clients[1].exe, "");
}

TEST_F(ClientSweep, LongBundleIsTestedUnclippedAndStoredClipped) {
    const std::string longBundle = "org.example." + std::string(588, 'x');  // 600 units
    audio.addProcess(300, 1, longBundle);
    auto clients = sweep();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].bundle, longBundle.substr(0, 512));

    options.ignorePrefixes = {longBundle};  // matches only the unclipped text
    EXPECT_TRUE(sweep().empty());
}

// A 100 KB id, decomposed, with stray marks and a byte the backing repaired
// to U+FFFD: the prefix rules hold and the record keeps valid UTF-8.
TEST_F(ClientSweep, HugeOddIdFollowsTheRulesAndIsStoredValid) {
    std::string id = "org.e\u0301";
    while (id.size() < 100 * 1024) id += "\u0301x\uFFFD";
    audio.addProcess(300, 1, id);

    options.ignorePrefixes = {"org.e"};  // ends inside the first character
    auto clients = sweep();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_TRUE(isValidUtf8(clients[0].bundle));
    EXPECT_EQ(utf16Prefix(clients[0].bundle, 1000).units, 512u);
    EXPECT_TRUE(clients[0].bundle.starts_with("org.e\u0301\u0301x\uFFFD"));

    options.ignorePrefixes = {"org.\u00e9\u0301x"};
    EXPECT_TRUE(sweep().empty());
}

TEST_F(ClientSweep, SeventyClientsInServiceOrder) {
    std::vector<AudioObjectID> ids;
    for (int i = 0; i < 70; ++i) {
        const pid_t pid = 1000 + i;
        addProcess(processes, pid, 1, "/usr/bin/rec");
        ids.push_back(audio.addProcess(pid, 1, ""));
    }
    std::reverse(ids.begin(), ids.end());
    audio.setProcessOrder(ids);
    const auto clients = sweep();
    ASSERT_EQ(clients.size(), 70u);
    EXPECT_EQ(clients.front().pid, 1069);
    EXPECT_EQ(clients.back().pid, 1000);
}

TEST_F(ClientSweep, ZeroFilledEntriesOfAShrunkListAreSkipped) {
    audio.addProcess(300, 1, "us.zoom.xos");
    audio.addProcess(300, 1, "us.zoom.xos");
    audio.fillOnly(systemObject, kAudioHardwarePropertyProcessObjectList, 4);
    EXPECT_EQ(sweep().size(), 1u);
}

}  // namespace
}  // namespace sonarel
