#include "linux/procfs/process_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "linux/procfs/proc_fixture.h"
#include "process/process_lookups.h"

namespace sonarel {
namespace {

namespace fs = std::filesystem;
using testing::ProcFixture;

// ---- parent pid from <root>/<pid>/stat ----

struct StatCase {
    const char* name;
    pid_t pid;
    std::optional<std::string> stat;  // nullopt: no such process directory
    std::optional<pid_t> parent;      // nullopt: no such process
};
void PrintTo(const StatCase& c, std::ostream* os) { *os << c.name; }

class ProcRecord : public ::testing::TestWithParam<StatCase> {};

TEST_P(ProcRecord, ReadsFieldFourAfterTheLastParenthesis) {
    const auto& c = GetParam();
    ProcFixture proc;
    if (c.stat) proc.write(std::to_string(c.pid), "stat", *c.stat);
    procfs::ProcProcessTable table(proc.root());

    KinfoProc record{};
    std::size_t length = sizeof(record);
    EXPECT_EQ(table.processRecord(c.pid, record, length), 0);
    if (c.parent) {
        EXPECT_EQ(length, sizeof(KinfoProc));
        EXPECT_EQ(record.ppid, *c.parent);
    } else {
        EXPECT_EQ(length, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcRecord,
    ::testing::Values(StatCase{"plain", 42, "42 (bash) S 7 42 42 34816 42 4194560 1 0\n", 7},
                      StatCase{"name_with_spaces_and_parentheses", 42, "42 ((a) b)) R 9 42 42 0 -1 4194560\n",
                               9},
                      StatCase{"name_that_looks_like_fields", 42, "42 (x) S 1 2 3) S 5 42 42\n", 5},
                      StatCase{"name_with_line_feed", 42, "42 (a\nb) S 6 42\n", 6},
                      StatCase{"first_process", 1, "1 (init) S 0 1 1 0 -1\n", 0},
                      StatCase{"ends_after_parent", 42, "42 (x) Z 8", 8},
                      StatCase{"vanished", 42, std::nullopt, std::nullopt},
                      StatCase{"empty_file", 42, "", std::nullopt},
                      StatCase{"no_closing_parenthesis", 42, "42 (bash S 7 42", std::nullopt},
                      StatCase{"no_parent_field", 42, "42 (bash) S", std::nullopt},
                      StatCase{"parent_not_a_number", 42, "42 (bash) S x7 42", std::nullopt},
                      StatCase{"parent_with_trailing_garbage", 42, "42 (bash) S 7x 42", std::nullopt},
                      StatCase{"parent_out_of_range", 42, "42 (bash) S 99999999999 42", std::nullopt},
                      StatCase{"parent_with_sign", 42, "42 (bash) S -5 42", std::nullopt},
                      StatCase{"describes_another_process", 42, "43 (bash) S 7 43", std::nullopt},
                      StatCase{"zero_pid_not_looked_up", 0, "0 (swapper) S 0 0", std::nullopt},
                      StatCase{"negative_pid_not_looked_up", -5, "-5 (x) S 3 0", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcRecordBuffer, TooSmallForTheRecordFails) {
    ProcFixture proc;
    proc.write("42", "stat", "42 (bash) S 7 42\n");
    procfs::ProcProcessTable table(proc.root());
    KinfoProc record{};
    std::size_t length = sizeof(record) - 1;
    EXPECT_NE(table.processRecord(42, record, length), 0);
    EXPECT_EQ(length, 0u);
}

// Nothing read is kept: each lookup sees the file as it stands.
TEST(ProcRecordBuffer, EveryLookupReadsTheFileAfresh) {
    ProcFixture proc;
    procfs::ProcProcessTable table(proc.root());
    KinfoProc record{};
    std::size_t length = sizeof(record);
    EXPECT_EQ(table.processRecord(42, record, length), 0);
    EXPECT_EQ(length, 0u);

    for (pid_t parent : {7, 9}) {
        proc.write("42", "stat", "42 (bash) S " + std::to_string(parent) + " 42\n");
        length = sizeof(record);
        EXPECT_EQ(table.processRecord(42, record, length), 0);
        EXPECT_EQ(length, sizeof(KinfoProc));
        EXPECT_EQ(record.ppid, parent);
    }
}

// ---- executable path from <root>/<pid>/exe ----

TEST(ProcPath, ReadsTheLinkBytesAsTheyAre) {
    ProcFixture proc;
    const std::string target = "/opt/Call App/bin/call\xE9";  // a Latin-1 byte
    proc.link("42", "exe", target);
    procfs::ProcProcessTable table(proc.root());

    char buffer[ProcessTable::pathBufferSize] = {};
    EXPECT_EQ(table.processPath(42, buffer, sizeof(buffer)), static_cast<int>(target.size()));
    EXPECT_EQ(std::string(buffer), target);

    ProcessLookups lookups(table);
    EXPECT_EQ(lookups.executablePath(42), "/opt/Call App/bin/call\xEF\xBF\xBD");
}

TEST(ProcPath, FailsWithoutALinkOrForAnInvalidPid) {
    ProcFixture proc;
    proc.write("42", "exe", "a regular file, not a link");
    proc.write("43", "stat", "43 (kthread) S 2 0\n");  // no exe at all, like a kernel thread
    proc.link("0", "exe", "/bin/zero");
    procfs::ProcProcessTable table(proc.root());

    char buffer[ProcessTable::pathBufferSize] = {};
    for (pid_t pid : {42, 43, 44, 0, -1}) {
        EXPECT_LE(table.processPath(pid, buffer, sizeof(buffer)), 0) << pid;
    }
    EXPECT_EQ(ProcessLookups(table).executablePath(43), "");
}

TEST(ProcPath, APathThatDoesNotFitFailsRatherThanBeingCut) {
    ProcFixture proc;
    proc.link("42", "exe", "/bin/abcdef");  // 11 bytes
    procfs::ProcProcessTable table(proc.root());

    char buffer[16] = {};
    EXPECT_LE(table.processPath(42, buffer, 11), 0) << "no room left for the terminator";
    EXPECT_EQ(table.processPath(42, buffer, 12), 11);
    EXPECT_STREQ(buffer, "/bin/abcdef");
}

// ---- application id: which source wins, and how its files are read ----

struct AppIdCase {
    const char* name;
    std::optional<std::string> flatpakInfo;
    std::optional<std::string> cgroup;
    std::optional<std::string> appId;
};
void PrintTo(const AppIdCase& c, std::ostream* os) { *os << c.name; }

class ProcAppId : public ::testing::TestWithParam<AppIdCase> {};

TEST_P(ProcAppId, FindsTheDesktopApplicationId) {
    const auto& c = GetParam();
    ProcFixture proc;
    proc.write("42", "stat", "42 (app) S 7 42\n");
    if (c.flatpakInfo) proc.write("42", "root/.flatpak-info", *c.flatpakInfo);
    if (c.cgroup) proc.write("42", "cgroup", *c.cgroup);
    procfs::ProcProcessTable table(proc.root());
    EXPECT_EQ(table.runningApplicationBundleIdentifier(42), c.appId);
}

const std::string userApps = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";
const std::string uuid = "2f0c9a8e-1b2d-4c3e-9f4a-5b6c7d8e9f01";

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcAppId,
    ::testing::Values(AppIdCase{"flatpak",
                                "[Application]\nname=org.example.Call\nruntime=runtime/org.gnome.Platform\n",
                                userApps + "app-flatpak-org.example.Call-81234.scope\n", "org.example.Call"},
                      AppIdCase{"flatpak_wins_over_cgroup", "[Application]\nname=org.example.Call\n",
                                userApps + "app-gnome-org.other.App-1.scope\n", "org.example.Call"},
                      AppIdCase{"flatpak_info_without_name_falls_back",
                                "[Runtime]\nname=x\n[Application]\nruntime=y\n",
                                userApps + "app-gnome-org.gnome.Evince-12345.scope\n", "org.gnome.Evince"},
                      AppIdCase{"scope_with_launcher", std::nullopt,
                                userApps + "app-gnome-org.gnome.Evince-12345.scope\n", "org.gnome.Evince"},
                      AppIdCase{"vanished", std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcAppIdFiles, FlatpakInfoIsNotFollowedThroughALinkNorReadFromAFifo) {
    ProcFixture proc;
    proc.write("elsewhere", "info", "[Application]\nname=org.example.Forged\n");
    proc.link("42", "root/.flatpak-info", proc.path("elsewhere/info").string());
    proc.write("42", "cgroup", userApps + "app-gnome-org.example.Real-1.scope\n");
    fs::create_directories(proc.path("43/root"));
    ASSERT_EQ(::mkfifo(proc.path("43/root/.flatpak-info").c_str(), 0600), 0);
    proc.write("43", "cgroup", "0::/\n");
    procfs::ProcProcessTable table(proc.root());

    EXPECT_EQ(table.runningApplicationBundleIdentifier(42), "org.example.Real");
    // Opening a FIFO for reading would wait for a writer that never comes.
    EXPECT_EQ(table.runningApplicationBundleIdentifier(43), std::nullopt);
}

// Both files are read on the stack first; one that outgrows that buffer is
// read whole, so a name at its end is still found.
TEST(ProcAppIdFiles, FilesLongerThanAPageAreReadToTheirEnd) {
    std::string controllers;
    for (int i = 0; controllers.size() < 6000; ++i) controllers += std::to_string(100 + i) + ":ctl:/\n";
    ProcFixture proc;
    proc.write("42", "cgroup", controllers + userApps + "app-gnome-org.example.Late-1.scope\n");
    proc.write("43", "root/.flatpak-info",
               "[Application]\n" + std::string(6000, '#') + "\nname=org.example.LateFlatpak\n");
    proc.write("43", "cgroup", "0::/\n");
    procfs::ProcProcessTable table(proc.root());

    EXPECT_EQ(table.runningApplicationBundleIdentifier(42), "org.example.Late");
    EXPECT_EQ(table.runningApplicationBundleIdentifier(43), "org.example.LateFlatpak");
}

TEST(ProcTree, ARootThatCannotBeOpenedHoldsNoProcess) {
    ProcFixture proc;
    procfs::ProcProcessTable table(proc.path("missing").string());
    KinfoProc record{};
    std::size_t length = sizeof(record);
    EXPECT_EQ(table.processRecord(42, record, length), 0);
    EXPECT_EQ(length, 0u);
    char buffer[ProcessTable::pathBufferSize] = {};
    EXPECT_LE(table.processPath(42, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(table.runningApplicationBundleIdentifier(42), std::nullopt);
}

TEST(ProcAppIdFiles, OnlyPositivePidsAreLookedUp) {
    ProcFixture proc;
    proc.write("0", "root/.flatpak-info", "[Application]\nname=org.example.Zero\n");
    proc.write("0", "cgroup", userApps + "app-org.example.Zero-1.scope\n");
    procfs::ProcProcessTable table(proc.root());
    EXPECT_EQ(table.runningApplicationBundleIdentifier(0), std::nullopt);
    EXPECT_EQ(table.runningApplicationBundleIdentifier(-1), std::nullopt);
}

}  // namespace
}  // namespace sonarel
