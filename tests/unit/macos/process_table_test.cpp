#include "macos/process_table.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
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
