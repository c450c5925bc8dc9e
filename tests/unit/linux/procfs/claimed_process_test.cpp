#include "linux/procfs/claimed_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "linux/procfs/machine_id.h"
#include "linux/procfs/proc_fixture.h"
#include "linux/procfs/process_status.h"

namespace sonarel::procfs {
namespace {

using testing::ProcFixture;

constexpr const char* thisMachine = "3d1219c7c4c5404aaa1f6d2a48adfda4";
constexpr const char* otherMachine = "0123456789abcdef0123456789abcdef";

std::optional<uid_t> fixtureUsers(const std::string& name) {
    static const std::map<std::string, uid_t> users{{"root", 0}, {"alice", 1000}, {"bob", 1001}};
    auto it = users.find(name);
    return it == users.end() ? std::nullopt : std::optional<uid_t>(it->second);
}

// A process table with a sandbox or two:
//   1    the first process (systemd)
//   300  pacat of alice, run as parecord
//   301  pacat of alice whose executable was replaced by an update
//   302  a program with a long name, renamed on disk (only its comm fits)
//   400  pacat of alice in a pid namespace, pid 1 there (a sandbox's first process)
//   401  pacat of alice in a nested namespace, pid 57 there
//   402, 403  two pacats of alice, each pid 7 in a sandbox of its own
//   404  a shell of alice, pid 1 in its sandbox
class ClaimedProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        add(1, "systemd", "/usr/lib/systemd/systemd", 0, "1");
        add(300, "parecord", "/usr/bin/pacat", 1000, "300");
        add(301, "pacat", "/usr/bin/pacat (deleted)", 1000, "301");
        add(302, "call-applicatio", "/opt/call/call-application.old", 1000, "302");
        add(400, "parecord", "/usr/bin/pacat", 1000, "400\t1");
        add(401, "parecord", "/usr/bin/pacat", 1000, "401\t12\t57");
        add(402, "parecord", "/usr/bin/pacat", 1000, "402\t7");
        add(403, "parecord", "/usr/bin/pacat", 1000, "403\t7");
        add(404, "bash", "/usr/bin/bash", 1000, "404\t1");
    }

    void add(pid_t pid, const std::string& comm, const std::string& exe, uid_t uid,
             const std::string& nspid) {
        std::string dir = std::to_string(pid);
        proc.write(dir, "comm", comm + "\n");
        proc.link(dir, "exe", exe);
        proc.write(dir, "status",
                   "Name:\t" + comm + "\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t" + dir +
                       "\nNgid:\t0\nPid:\t" + dir + "\nPPid:\t1\nTracerPid:\t0\nUid:\t" +
                       std::to_string(uid) + "\t" + std::to_string(uid) + "\t" + std::to_string(uid) + "\t" +
                       std::to_string(uid) + "\nGid:\t0\t0\t0\t0\nNStgid:\t" + nspid + "\nNSpid:\t" + nspid +
                       "\nNSpgid:\t" + nspid + "\nNSsid:\t" + nspid + "\nVmPeak:\t   10000 kB\n");
    }

    ClaimedProcesses processes() {
        return ClaimedProcesses(proc.root(), std::string(thisMachine), fixtureUsers);
    }

    ProcFixture proc;
};

struct ClaimCase {
    const char* name;
    ProcessClaim claim;
    std::optional<pid_t> pid;
};
void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.name; }

class ClaimResolution : public ClaimedProcessTest, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(ClaimResolution, GivesTheHostPidOfTheOneProcessThatFits) {
    const ClaimCase& c = GetParam();
    ClaimedPid found = processes().resolve(c.claim);
    EXPECT_EQ(found.pid, c.pid);
    EXPECT_FALSE(found.unreadable);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClaimResolution,
    ::testing::Values(
        ClaimCase{"own_pid_with_matching_binary", {300, "pacat", "alice", thisMachine}, 300},
        ClaimCase{"own_pid_without_details", {300, std::nullopt, std::nullopt, std::nullopt}, 300},
        ClaimCase{"executable_replaced_by_an_update", {301, "pacat", "alice", thisMachine}, 301},
        ClaimCase{"command_name_is_the_binarys_first_15_bytes", {302, "call-application", "alice", {}}, 302},
        ClaimCase{
            "command_name_alone_is_not_a_prefix_match", {302, "call-applic", "alice", {}}, std::nullopt},
        ClaimCase{"wrong_binary", {300, "firefox", "alice", thisMachine}, std::nullopt},
        ClaimCase{"wrong_user", {300, "pacat", "bob", thisMachine}, std::nullopt},
        ClaimCase{"user_this_machine_does_not_know", {300, "pacat", "mallory", thisMachine}, std::nullopt},
        ClaimCase{"another_machines_pid", {300, "pacat", "alice", otherMachine}, std::nullopt},
        // The first process never records: the claim is a sandbox's own first process.
        ClaimCase{"pid_1_is_the_sandboxs_first_process", {1, "pacat", "alice", thisMachine}, 400},
        ClaimCase{"pid_1_of_another_program", {1, "bash", "alice", {}}, 404},
        ClaimCase{"pid_1_of_no_sandboxed_program", {1, "firefox", "alice", {}}, std::nullopt},
        ClaimCase{"pid_1_as_another_user", {1, "pacat", "bob", {}}, std::nullopt},
        ClaimCase{"innermost_of_nested_namespaces", {57, "pacat", "alice", {}}, 401},
        ClaimCase{"nonexistent_pid_in_no_namespace", {58, "pacat", "alice", {}}, std::nullopt},
        ClaimCase{"two_sandboxes_fit", {7, "pacat", "alice", {}}, std::nullopt},
        // Not an innermost pid: 12 is 401's pid in the middle namespace.
        ClaimCase{"middle_namespace_pid", {12, "pacat", "alice", {}}, std::nullopt},
        ClaimCase{"another_machines_sandbox", {1, "pacat", "alice", otherMachine}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClaimedProcessTest, OnlyResolveLooksAcrossNamespaces) {
    ProcessClaim sandboxed{1, "pacat", "alice", {}};
    EXPECT_EQ(processes().check(sandboxed).pid, std::nullopt);
    EXPECT_EQ(processes().findAcrossNamespaces(sandboxed).pid, 400);
    // A pid that checks out is its own, even where a sandbox has the same pid.
    add(7, "pacat", "/usr/bin/pacat", 1000, "7");
    EXPECT_EQ(processes().resolve({7, "pacat", "alice", {}}).pid, 7);
}

// Every sandboxed process that may have made a claim, where several fit;
// each with what tells it from the others.
TEST_F(ClaimedProcessTest, CandidatesAreEveryFittingProcessWithItsIdentity) {
    EXPECT_EQ(processes().candidatesAcrossNamespaces({7, "pacat", "alice", {}}).pids,
              (std::vector<pid_t>{402, 403}));
    EXPECT_TRUE(processes().candidatesAcrossNamespaces({7, "pacat", "bob", {}}).pids.empty());

    proc.write("403", "root/.flatpak-info", "[Application]\nname=org.example.Meet\n");
    using Identity = ClaimedProcesses::Identity;
    EXPECT_EQ(processes().identity(402), (Identity{"/usr/bin/pacat", 1000, std::nullopt}));
    EXPECT_EQ(processes().identity(403), (Identity{"/usr/bin/pacat", 1000, "org.example.Meet"}));
    EXPECT_EQ(processes().identity(999), std::nullopt);
}

// Where this process is in the namespace of /proc, a process that shares it
// is passed over without its status being read.
TEST_F(ClaimedProcessTest, ProcessesInTheNamespaceOfProcAreNotLookedAt) {
    add(90, "sonarel", "/usr/bin/sonarel", 1000, "90");
    std::filesystem::create_symlink("90", proc.path("self"));
    proc.link("90", "ns/pid", "pid:[4026531836]");
    proc.link("400", "ns/pid", "pid:[4026532001]");
    // Could it be read, this status would make 402 a second match.
    proc.link("402", "ns/pid", "pid:[4026531836]");
    proc.link("403", "ns/pid", "pid:[4026532002]");
    EXPECT_EQ(processes().resolve({1, "pacat", "alice", {}}).pid, 400);
    EXPECT_EQ(processes().resolve({7, "pacat", "alice", {}}).pid, 403);
}

TEST_F(ClaimedProcessTest, UnknownMachineIdOfItsOwnAcceptsEveryClaim) {
    ClaimedProcesses unknown(proc.root(), std::nullopt, fixtureUsers);
    EXPECT_EQ(unknown.resolve({300, "pacat", "alice", otherMachine}).pid, 300);
}

// The user database is read once for the user the claims keep naming; a
// name it does not know is asked again, and found once it is added.
TEST_F(ClaimedProcessTest, TheLastUserFoundIsNotLookedUpAgain) {
    std::map<std::string, uid_t> users{{"alice", 1000}, {"bob", 1001}};
    std::vector<std::string> asked;
    ClaimedProcesses checks(proc.root(), std::string(thisMachine), [&](const std::string& name) {
        asked.push_back(name);
        auto it = users.find(name);
        return it == users.end() ? std::nullopt : std::optional<uid_t>(it->second);
    });
    add(310, "parecord", "/usr/bin/pacat", 1001, "310");
    add(311, "parecord", "/usr/bin/pacat", 1002, "311");

    for (int i = 0; i < 5; ++i) EXPECT_EQ(checks.check({300, "pacat", "alice", {}}).pid, 300);
    EXPECT_EQ(checks.check({310, "pacat", "bob", {}}).pid, 310);
    EXPECT_EQ(checks.check({300, "pacat", "bob", {}}).pid, std::nullopt);
    EXPECT_EQ(checks.check({300, "pacat", "alice", {}}).pid, 300);
    EXPECT_EQ(checks.check({311, "pacat", "carol", {}}).pid, std::nullopt);
    EXPECT_EQ(checks.check({311, "pacat", "carol", {}}).pid, std::nullopt);
    users.emplace("carol", 1002);
    EXPECT_EQ(checks.check({311, "pacat", "carol", {}}).pid, 311);
    EXPECT_EQ(asked, (std::vector<std::string>{"alice", "bob", "alice", "carol", "carol", "carol"}));
}

// Descriptors used up: nothing can be opened, and the answer says so rather
// than "no such process".
TEST_F(ClaimedProcessTest, ExhaustedDescriptorsAreUnreadableNotAbsent) {
    ClaimedProcesses checks = processes();
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    ClaimedPid own = checks.resolve({300, "pacat", "alice", {}});
    ClaimedPid sandboxed = checks.resolve({1, "pacat", "alice", {}});
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(own, (ClaimedPid{std::nullopt, true}));
    EXPECT_EQ(sandboxed, (ClaimedPid{std::nullopt, true}));
    EXPECT_EQ(checks.resolve({1, "pacat", "alice", {}}), (ClaimedPid{400, false}));
}

TEST(ProcessStatus, ReadsTheRealUidAndTheNamespacePids) {
    struct Case {
        const char* name;
        const char* status;
        std::optional<uid_t> uid;
        std::vector<pid_t> nspid;
    };
    const Case cases[] = {
        {"host process", "Name:\tx\nUid:\t1000\t1001\t1002\t1003\nNSpid:\t42\n", 1000, {42}},
        {"nested namespaces", "Uid:\t0\t0\t0\t0\nNSpid:\t42\t7\t1\n", 0, {42, 7, 1}},
        {"kernel without NSpid", "Uid:\t5\t5\t5\t5\n", 5, {}},
        {"malformed NSpid", "NSpid:\t42\tx\n", std::nullopt, {}},
        {"negative", "Uid:\t-1\t0\nNSpid:\t-3\n", std::nullopt, {}},
        {"NSpid inside another field's name", "NSpidx:\t1\t2\n", std::nullopt, {}},
        {"no line feed at the end", "NSpid:\t9\t3", std::nullopt, {9, 3}},
    };
    for (const Case& c : cases) {
        ProcessStatus parsed = parseProcessStatus(c.status);
        EXPECT_EQ(parsed.realUid, c.uid) << c.name;
        EXPECT_EQ(parsed.namespacePids, c.nspid) << c.name;
    }
}

TEST(MachineId, IsTheFirstLineOfTheFirstFileThatHasOne) {
    ProcFixture root;
    EXPECT_EQ(readMachineId(root.root()), std::nullopt);
    root.write("var/lib/dbus", "machine-id", "dbus0123\n");
    EXPECT_EQ(readMachineId(root.root()), "dbus0123");
    root.write("etc", "machine-id", "  \n");  // empty until first boot: not an id
    EXPECT_EQ(readMachineId(root.root()), "dbus0123");
    root.write("etc", "machine-id", std::string(thisMachine) + "\r\nmore\n");
    EXPECT_EQ(readMachineId(root.root()), thisMachine);
}

}  // namespace
}  // namespace sonarel::procfs
