/*
 * Feeds literal JSON replies to windowsFromShellReply and checks which windows come back, how
 * their owner is named, and how a reply that is no list differs from one that is too large.
 */
#include "linux/windows/gnome_shell/shell_windows.h"

#include <gtest/gtest.h>

#include <string>

#include "linux/windows/source_limits.h"

namespace sonarel::gnome_shell {
namespace {

TEST(ShellReply, ApplicationWindowsInTheShellsOrderOwnedByClassElseAppId) {
    auto entries = windowsFromShellReply(
        R"([{"pid":4711,"title":"Weekly sync","class":"org.example.Meet","appId":"org.example.Meet.desktop",)"
        R"("type":"normal","client":"wayland"},)"
        R"({"pid":4711,"title":"X call","class":"","appId":"meet.desktop","type":"dialog","client":"x11"},)"
        R"({"pid":4711,"title":"Menu","class":"org.example.Meet","type":"other","client":"wayland"},)"
        R"({"pid":-1,"title":null,"class":null,"appId":null,"type":"modal-dialog","client":"x11"},)"
        R"({"pid":5,"title":"No type"},)"
        R"(null])");
    // Six elements go in and three come out: types normal, dialog and modal-dialog are kept, while
    // type "other", the object without a type and the bare null are dropped without failing the
    // reply.
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].name, "Weekly sync");
    EXPECT_EQ((*entries)[0].ownerPid, 4711);
    EXPECT_EQ((*entries)[0].ownerName, "org.example.Meet");
    EXPECT_EQ((*entries)[0].layer, 0);
    EXPECT_EQ((*entries)[1].ownerName, "meet.desktop");
    // A null title and pid -1 leave fields unset, but the window still counts.
    EXPECT_FALSE((*entries)[2].hasName);
    EXPECT_FALSE((*entries)[2].ownerPid);
    EXPECT_FALSE((*entries)[2].ownerName);
}

TEST(ShellReply, OtherDocumentsAreNoListAndOversizedOnesOverLimit) {
    for (const std::string& reply : {std::string(R"({"windows":[]})"), std::string("[1")}) {
        SCOPED_TRACE(reply);
        EXPECT_FALSE(windowsFromShellReply(reply));
    }
    // The blanks plus two brackets exceed the bound by two bytes; otherwise this is an empty
    // array.
    EXPECT_THROW(windowsFromShellReply("[" + std::string(windows::maxIpcReplyBytes, ' ') + "]"),
                 windows::OverLimit);
    auto none = windowsFromShellReply("[]");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace sonarel::gnome_shell
