#include "macos/process_table.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace sonarel::macos {
namespace {

// The pid of a child that has exited and been reaped: no process has it.
pid_t pidOfReapedChild() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// The pids of the running processes whose command is TextEdit.
std::set<pid_t> textEditPids() {
    std::set<pid_t> pids;
    FILE* listing = ::popen("/usr/bin/pgrep -x TextEdit", "r");
    if (listing == nullptr) return pids;
    for (long pid; std::fscanf(listing, "%ld", &pid) == 1;) pids.insert(static_cast<pid_t>(pid));
    ::pclose(listing);
    return pids;
}

// Ends the application this test launched, whatever the test's outcome.
class QuitsOnScopeExit {
public:
    explicit QuitsOnScopeExit(pid_t pid) : pid_(pid) {}
    ~QuitsOnScopeExit() {
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 50 && !(::kill(pid_, 0) != 0 && errno == ESRCH); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(pid_, SIGKILL);
    }
    QuitsOnScopeExit(const QuitsOnScopeExit&) = delete;
    QuitsOnScopeExit& operator=(const QuitsOnScopeExit&) = delete;

private:
    pid_t pid_;
};

// AppKit's registry of running applications is documented to be brought up
// to date as the main run loop turns, and this program, like the helper, runs
// none. An application launched after the first lookup is still named: by
// the registry, or else by the bundle that holds its executable. Which of the
// two answered is recorded in the test's output.
TEST(KernelProcessTable, NamesAnApplicationLaunchedAfterTheFirstLookup) {
    KernelProcessTable table;
    table.runningApplicationBundleIdentifier(table.getpid());
    const std::set<pid_t> before = textEditPids();
    // A new instance (-n), in the background (-g): its pid is the one that is new.
    if (std::system("/usr/bin/open -n -g -a TextEdit") != 0) GTEST_SKIP() << "TextEdit does not open here";
    pid_t launched = 0;
    for (int i = 0; i < 200 && launched == 0; ++i) {
        for (pid_t pid : textEditPids()) {
            if (!before.contains(pid)) launched = pid;
        }
        if (launched == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(launched, 0) << "no new TextEdit process within 20 s";
    const QuitsOnScopeExit quit(launched);

    EXPECT_EQ(enclosingBundleIdentifier(launched), "com.apple.TextEdit");
    EXPECT_EQ(table.runningApplicationBundleIdentifier(launched), "com.apple.TextEdit");
    // The application may still be checking in with the system: give the
    // registry some seconds before saying it does not know it.
    std::optional<std::string> registered;
    for (int i = 0; i < 50 && !registered; ++i) {
        registered = registeredBundleIdentifier(launched);
        if (!registered) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    RecordProperty("registryNamesTheLaunchedApplication", registered ? "yes" : "no");
    std::printf("[ registry ] an application launched after the first lookup: %s\n",
                registered ? registered->c_str() : "not found; the bundle of its executable answers");
    if (registered) EXPECT_EQ(*registered, "com.apple.TextEdit");
}

TEST(KernelProcessTable, NoBundleIdentifierForAProcessOutsideAnyApplication) {
    KernelProcessTable table;
    EXPECT_EQ(enclosingBundleIdentifier(table.getpid()), std::nullopt);
}

TEST(KernelProcessTable, OwnRecordGivesTheParentPid) {
    KernelProcessTable table;
    KinfoProc record{};
    std::size_t length = sizeof record;
    EXPECT_EQ(table.processRecord(table.getpid(), record, length), 0);
    EXPECT_EQ(length, sizeof(KinfoProc));
    EXPECT_EQ(record.ppid, ::getppid());
}

TEST(KernelProcessTable, NoRecordForAProcessThatIsGone) {
    KernelProcessTable table;
    KinfoProc record{};
    std::size_t length = sizeof record;
    EXPECT_EQ(table.processRecord(pidOfReapedChild(), record, length), 0);
    EXPECT_EQ(length, 0u);
}

TEST(KernelProcessTable, RecordBufferTooSmallFails) {
    KernelProcessTable table;
    KinfoProc record{};
    std::size_t length = sizeof record - 1;
    EXPECT_NE(table.processRecord(table.getpid(), record, length), 0);
    EXPECT_EQ(length, 0u);
}

TEST(KernelProcessTable, OwnPathIsTheAbsolutePathOfThisProgram) {
    KernelProcessTable table;
    std::vector<char> buffer(ProcessTable::pathBufferSize, '\0');
    const int length = table.processPath(table.getpid(), buffer.data(), ProcessTable::pathBufferSize);
    ASSERT_GT(length, 0);
    const std::string path(buffer.data());
    EXPECT_EQ(path.size(), static_cast<std::size_t>(length));
    EXPECT_EQ(path.front(), '/');
    EXPECT_TRUE(path.ends_with("/sonarel_macos_tests")) << path;
}

TEST(KernelProcessTable, PathFailsForAGoneProcessAndForABufferTooSmall) {
    KernelProcessTable table;
    std::vector<char> buffer(ProcessTable::pathBufferSize, '\0');
    EXPECT_LE(table.processPath(pidOfReapedChild(), buffer.data(), ProcessTable::pathBufferSize), 0);
    char tiny[4] = {};
    EXPECT_LE(table.processPath(table.getpid(), tiny, sizeof tiny), 0);
}

TEST(KernelProcessTable, NoBundleIdentifierForAGoneProcess) {
    KernelProcessTable table;
    EXPECT_EQ(table.runningApplicationBundleIdentifier(pidOfReapedChild()), std::nullopt);
}

}  // namespace
}  // namespace sonarel::macos
