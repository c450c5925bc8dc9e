#include "linux/kwin/kwin_windows.h"

#include <gtest/gtest.h>

#include <string>

#include "linux/dbus/reply_limits.h"

namespace sonarel::kwin {
namespace {

TEST(KWinPush, NormalWindowsAndDialogsInTheScriptsOrder) {
    auto entries = windowsFromKWinPush(
        R"([{"pid":4711,"title":"Weekly sync","class":"org.example.Meet","normal":true,"dialog":false,)"
        R"("special":false,"minimized":true},)"
        R"({"pid":900,"title":"Panel","class":"plasmashell","normal":false,"dialog":false,"special":true},)"
        R"({"pid":4711,"title":"Share your screen","class":"","normal":false,"dialog":true,"special":false},)"
        R"({"pid":12,"title":"Tooltip","class":"x","normal":false,"dialog":false,"special":false},)"
        R"({"pid":0,"title":null,"normal":true},)"
        R"(7,"text"])");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].name, "Weekly sync");
    EXPECT_EQ((*entries)[0].ownerPid, 4711);
    EXPECT_EQ((*entries)[0].ownerName, "org.example.Meet");
    EXPECT_EQ((*entries)[0].layer, 0);
    EXPECT_EQ((*entries)[1].name, "Share your screen");
    EXPECT_FALSE((*entries)[1].ownerName);
    EXPECT_FALSE((*entries)[2].hasName);
    EXPECT_FALSE((*entries)[2].ownerPid);
}

TEST(KWinPush, OtherDocumentsAndOversizedOnesAreNoList) {
    std::string oversized = "[" + std::string(dbus::windowListJsonLimit, ' ') + "]";
    for (const std::string& push : {std::string("{}"), std::string("garbage"), std::string(""), oversized}) {
        SCOPED_TRACE(push.substr(0, 20));
        EXPECT_FALSE(windowsFromKWinPush(push));
    }
}

TEST(KWinPush, AtMostTheCapOfWindows) {
    std::string push = "[";
    for (std::size_t i = 0; i < dbus::windowListCap + 5; ++i)
        push += std::string(i ? "," : "") + R"({"pid":)" + std::to_string(i + 1) + R"(,"normal":true})";
    push += "]";
    auto entries = windowsFromKWinPush(push);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), dbus::windowListCap);
    EXPECT_EQ(entries->back().ownerPid, static_cast<std::int64_t>(dbus::windowListCap));
}

}  // namespace
}  // namespace sonarel::kwin
