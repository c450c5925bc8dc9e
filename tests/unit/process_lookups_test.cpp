#include "process/process_lookups.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/process_table_proc.h"
#include "support/process_table_model.h"

namespace sonarel {
namespace {

using testing::ProcessTableModel;

// ---- the algorithms, on a model table ----

// A straight line of ancestry: pid `leaf` has parent leaf-1, which has
// parent leaf-2, and so on down to `top`, whose parent is 1.
void setLineOfAncestry(ProcessTableModel& table, pid_t leaf, pid_t top) {
    for (pid_t pid = leaf; pid > top; --pid) table.setParent(pid, pid - 1);
    table.setParent(top, 1);
    table.setParent(1, 0);
}

TEST(IsInProcessTree, ComparesTheProcessAndAtMostItsFirst31Ancestors) {
    ProcessTableModel table;
    setLineOfAncestry(table, 1000, 900);
    ProcessLookups lookups(table);

    EXPECT_TRUE(lookups.isInProcessTree(1000, 1000 - 31));
    EXPECT_LE(table.recordLookups(), 31u);

    auto before = table.recordLookups();
    EXPECT_FALSE(lookups.isInProcessTree(1000, 1000 - 32));
    EXPECT_EQ(table.recordLookups() - before, 32u) << "the parent from the 32nd lookup is not compared";

    before = table.recordLookups();
    EXPECT_FALSE(lookups.isInProcessTree(1000, 5));
    EXPECT_EQ(table.recordLookups() - before, 32u);
}

TEST(IsInProcessTree, EqualityComesBeforeAnyLookup) {
    ProcessTableModel table;  // knows no process at all
    ProcessLookups lookups(table);
    for (pid_t pid : {-7, -1, 0, 1, 2, 31337}) {
        EXPECT_TRUE(lookups.isInProcessTree(pid, pid)) << pid;
    }
    EXPECT_EQ(table.recordLookups(), 0u);
}

TEST(IsInProcessTree, StopsAtTheFirstProcessAFailedLookupOrANegativeParent) {
    ProcessTableModel table;
    table.setParent(1, 0);
    table.setParent(5, 3);
    table.setParent(3, 1);
    table.setParent(6, 4);  // 4 has no record
    table.setParent(7, -3);
    table.setParent(8, 9);
    table.setRecordStatus(9, 1);  // the lookup itself fails
    ProcessLookups lookups(table);

    struct Case {
        pid_t pid, root;
        bool expected;
    };
    for (auto c : {Case{5, 3, true}, Case{5, 1, true}, Case{5, 0, false}, Case{1, 0, false},
                   Case{0, 1, false}, Case{-4, 1, false}, Case{6, 4, true}, Case{6, 1, false},
                   Case{7, -3, false}, Case{8, 9, true}, Case{8, 1, false}, Case{5, 99, false}}) {
        EXPECT_EQ(lookups.isInProcessTree(c.pid, c.root), c.expected) << c.pid << " under " << c.root;
    }

    // With root 0 the walk ends at the first process without looking it up.
    auto before = table.recordLookups();
    lookups.isInProcessTree(5, 0);
    EXPECT_EQ(table.recordLookups() - before, 2u);
}

TEST(ParentPid, IsTheRecordsParentOrMinusOne) {
    ProcessTableModel table;
    table.setParent(1, 0);
    table.setParent(5, 3);
    table.setParent(6, -2);
    table.setParent(7, 3);
    table.setRecordStatus(7, 22);
    ProcessLookups lookups(table);
    EXPECT_EQ(lookups.parentPid(5), 3);
    EXPECT_EQ(lookups.parentPid(1), 0);
    EXPECT_EQ(lookups.parentPid(6), -2) << "whatever the record holds";
    EXPECT_EQ(lookups.parentPid(7), -1) << "failed call";
    EXPECT_EQ(lookups.parentPid(8), -1) << "no such process";
}

TEST(ExecutablePath, IsTheRepairedTextBeforeTheFirstZero) {
    ProcessTableModel table;
    table.setPath(5, "/usr/bin/call");
    table.setPath(6, std::string("/usr/bin/a\0hidden", 17));
    table.setPath(7, "/opt/\xFF\xFE/call");
    table.setPath(8, std::string(ProcessTable::pathBufferSize, 'x'));  // does not fit: the call fails
    ProcessLookups lookups(table);
    EXPECT_EQ(lookups.executablePath(5), "/usr/bin/call");
    EXPECT_EQ(lookups.executablePath(6), "/usr/bin/a");
    EXPECT_EQ(lookups.executablePath(7), "/opt/\xEF\xBF\xBD\xEF\xBF\xBD/call");
    EXPECT_EQ(lookups.executablePath(8), "");
    EXPECT_EQ(lookups.executablePath(9), "");
}

TEST(BundleIdentifier, IsTheApplicationsIdOrEmpty) {
    ProcessTableModel table;
    table.setAppId(5, "org.example.Call");
    table.setAppId(6, "org.example.\xC0");
    ProcessLookups lookups(table);
    EXPECT_EQ(lookups.bundleIdentifier(5), "org.example.Call");
    EXPECT_EQ(lookups.bundleIdentifier(6), "org.example.\xEF\xBF\xBD");
    EXPECT_EQ(lookups.bundleIdentifier(7), "");
}

// ---- live, on this machine's /proc ----

// A chain of sleeping processes: the first is this process's child, each
// next one the child of the one before. Killing the last one ends them all,
// each link reaping the one below it.
class ProcessChain {
public:
    explicit ProcessChain(int length) : length_(length) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        first_ = ::fork();
        if (first_ == 0) {
            ::close(fds[0]);
            ::setpgid(0, 0);
            runLink(fds[1], length);
        }
        ::close(fds[1]);
        pid_t pid = 0;
        while (static_cast<int>(pids_.size()) < length) {
            ssize_t count = ::read(fds[0], &pid, sizeof(pid));
            if (count < 0 && errno == EINTR) continue;
            if (count != sizeof(pid)) break;
            pids_.push_back(pid);
        }
        ::close(fds[0]);
    }
    ~ProcessChain() {
        if (first_ <= 0) return;
        if (static_cast<int>(pids_.size()) == length_) {
            ::kill(pids_.back(), SIGKILL);
        } else {
            ::kill(-first_, SIGKILL);
        }
        while (::waitpid(first_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    ProcessChain(const ProcessChain&) = delete;
    ProcessChain& operator=(const ProcessChain&) = delete;

    const std::vector<pid_t>& pids() const { return pids_; }

private:
    // Only async-signal-safe calls after fork.
    [[noreturn]] static void runLink(int out, int remaining) {
        pid_t self = ::getpid();
        if (::write(out, &self, sizeof(self)) != sizeof(self)) ::_exit(1);
        if (remaining > 1) {
            pid_t child = ::fork();
            if (child == 0) runLink(out, remaining - 1);
            ::close(out);
            if (child > 0) {
                while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
                }
            }
            ::_exit(0);
        }
        ::close(out);
        for (;;) ::pause();
    }

    int length_;
    pid_t first_ = -1;
    std::vector<pid_t> pids_;
};

TEST(LiveProcessLookups, ParentsOfThisProcessAndOfTheFirstProcess) {
    ProcProcessTable table;
    ProcessLookups lookups(table);
    EXPECT_EQ(lookups.parentPid(::getpid()), ::getppid());
    EXPECT_EQ(lookups.parentPid(1), 0);
    EXPECT_EQ(lookups.executablePath(::getpid()), std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_TRUE(lookups.isInProcessTree(::getpid(), 1));
    EXPECT_FALSE(lookups.isInProcessTree(::getpid(), 0));
}

TEST(LiveProcessLookups, AProcessThatHasEndedIsGone) {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);

    ProcProcessTable table;
    ProcessLookups lookups(table);
    EXPECT_EQ(lookups.parentPid(child), -1);
    EXPECT_EQ(lookups.executablePath(child), "");
    EXPECT_EQ(lookups.bundleIdentifier(child), "");
    EXPECT_FALSE(lookups.isInProcessTree(child, ::getpid()));
}

TEST(LiveProcessLookups, ChainOfChildProcesses) {
    ProcessChain chain(4);
    const auto& pids = chain.pids();
    ASSERT_EQ(pids.size(), 4u);

    ProcProcessTable table;
    ProcessLookups lookups(table);
    EXPECT_EQ(lookups.parentPid(pids[0]), ::getpid());
    for (std::size_t i = 1; i < pids.size(); ++i) EXPECT_EQ(lookups.parentPid(pids[i]), pids[i - 1]);
    EXPECT_EQ(lookups.executablePath(pids[3]), lookups.executablePath(::getpid()));

    EXPECT_TRUE(lookups.isInProcessTree(pids[3], ::getpid()));
    EXPECT_TRUE(lookups.isInProcessTree(pids[3], pids[1]));
    EXPECT_TRUE(lookups.isInProcessTree(pids[3], pids[3]));
    EXPECT_TRUE(lookups.isInProcessTree(pids[3], 1));
    EXPECT_FALSE(lookups.isInProcessTree(pids[1], pids[3]));
    EXPECT_FALSE(lookups.isInProcessTree(::getpid(), pids[0]));
    EXPECT_FALSE(lookups.isInProcessTree(pids[3], 0));
}

}  // namespace
}  // namespace sonarel
