#include "process/process_lookups.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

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

TEST(ProcessTreeMembership, AFailedLookupIsUnknownNotOutside) {
    ProcessTableModel table;
    table.setParent(1, 0);
    table.setParent(100, 1);  // the host
    table.setParent(101, 100);
    table.setParent(300, 1);
    table.setParent(500, 501);
    table.setParent(501, 1);
    ProcessLookups lookups(table);
    struct Case {
        const char* name;
        pid_t pid, root;
        TreeMembership expected;
    };
    const Case cases[] = {
        {"the host's child", 101, 100, TreeMembership::inside},
        {"another tree", 300, 100, TreeMembership::outside},
        {"gone: no record at all", 400, 100, TreeMembership::outside},
        {"the process's own record unreadable", 600, 100, TreeMembership::unknown},
        {"an ancestor's record unreadable", 500, 100, TreeMembership::unknown},
        {"found before the unreadable record", 700, 700, TreeMembership::inside},
        // No walk reaches a root below 1, whatever it cannot read.
        {"no tree left out", 600, 0, TreeMembership::outside},
    };
    table.setRecordStatus(600, EMFILE);
    table.setRecordStatus(501, ENFILE);
    table.setRecordStatus(700, EMFILE);
    for (const Case& c : cases) {
        EXPECT_EQ(lookups.processTreeMembership(c.pid, c.root), c.expected) << c.name;
        EXPECT_EQ(lookups.isInProcessTree(c.pid, c.root), c.expected == TreeMembership::inside) << c.name;
    }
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

}  // namespace
}  // namespace sonarel
