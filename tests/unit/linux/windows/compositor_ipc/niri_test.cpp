#include "linux/windows/compositor_ipc/niri.h"

#include <gtest/gtest.h>

namespace sonarel::compositor_ipc {
namespace {

TEST(NiriIpc, AsksForWindowsOnOneLineAndReadsOneLine) {
    IpcQuery query = niriWindowsQuery();
    EXPECT_EQ(query.request, "\"Windows\"\n");
    EXPECT_FALSE(query.replyComplete(R"({"Ok":{"Win)", false));
    EXPECT_TRUE(query.replyComplete("{\"Ok\":{\"Windows\":[]}}\n", false));
}

TEST(NiriIpc, WindowsOfAnOkReplyInItsOrder) {
    // The shape niri's IPC documents for Response::Windows.
    auto entries = windowsFromNiriReply(
        R"({"Ok":{"Windows":[)"
        R"({"id":12,"title":"Weekly sync - Meet","app_id":"org.example.Meet","pid":4711,"workspace_id":1,)"
        R"("is_focused":true,"is_floating":false,"is_urgent":false},)"
        R"({"id":13,"title":null,"app_id":null,"pid":null,"workspace_id":null,"is_focused":false,)"
        R"("is_floating":true,"is_urgent":false},)"
        R"({"id":14,"title":"","app_id":"x","pid":4712,"workspace_id":2,"is_focused":false,"is_floating":false,)"
        R"("is_urgent":false}]}})"
        "\n");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].name, "Weekly sync - Meet");
    EXPECT_EQ((*entries)[0].ownerPid, 4711);
    EXPECT_EQ((*entries)[0].ownerName, "org.example.Meet");
    EXPECT_EQ((*entries)[0].layer, 0);
    EXPECT_FALSE((*entries)[1].hasName);
    EXPECT_FALSE((*entries)[1].ownerPid);
    EXPECT_FALSE((*entries)[1].ownerName);
    EXPECT_TRUE((*entries)[2].hasName);
    EXPECT_EQ((*entries)[2].name, "");
}

TEST(NiriIpc, ErrorsAndOtherRepliesAreNoList) {
    for (const char* reply : {R"({"Err":"unknown request"})", R"({"Ok":"Handled"})",
                              R"({"Ok":{"Workspaces":[]}})", R"({"Ok":{"Windows":{}}})", "[]", "garbage"}) {
        SCOPED_TRACE(reply);
        EXPECT_FALSE(windowsFromNiriReply(reply));
    }
}

}  // namespace
}  // namespace sonarel::compositor_ipc
