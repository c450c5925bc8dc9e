/*
 * Runs windowsFromKWinPush on hand-written and generated JSON, checking which windows it keeps,
 * what it leaves unset, and where it refuses. Text that is no JSON array gives no list, while a
 * push past a bound throws OverLimit.
 */
#include "linux/windows/kwin/kwin_windows.h"

#include <gtest/gtest.h>

#include <string>

#include "linux/windows/source_limits.h"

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
    // Three of seven elements remain: the minimized normal window, the dialog, and the normal one
    // with pid 0. The special panel, the tooltip with every flag false, and the non-objects 7 and
    // "text" are skipped.
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].name, "Weekly sync");
    EXPECT_EQ((*entries)[0].ownerPid, 4711);
    EXPECT_EQ((*entries)[0].ownerName, "org.example.Meet");
    EXPECT_EQ((*entries)[0].layer, 0);
    EXPECT_EQ((*entries)[1].name, "Share your screen");
    // An empty class means no owner name, not an empty one.
    EXPECT_FALSE((*entries)[1].ownerName);
    EXPECT_FALSE((*entries)[2].hasName);
    EXPECT_FALSE((*entries)[2].ownerPid);
}

TEST(KWinPush, OtherDocumentsAreNoList) {
    for (const std::string& push : {std::string("{}"), std::string("garbage"), std::string("")}) {
        SCOPED_TRACE(push);
        EXPECT_FALSE(windowsFromKWinPush(push));
    }
}

// Pids start at 1 because 0 would read as no owner; pushOf(2) holds pids 1 and 2.
std::string pushOf(std::size_t count) {
    std::string push = "[";
    for (std::size_t i = 0; i < count; ++i)
        push += std::string(i ? "," : "") + R"({"pid":)" + std::to_string(i + 1) + R"(,"normal":true})";
    return push + "]";
}

TEST(KWinPush, PastABoundIsOverLimit) {
    // The bound is inclusive: exactly maxWindowsPerSource windows pass, one more throws.
    auto full = windowsFromKWinPush(pushOf(windows::maxWindowsPerSource));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), windows::maxWindowsPerSource);
    EXPECT_THROW(windowsFromKWinPush(pushOf(windows::maxWindowsPerSource + 1)), windows::OverLimit);
    EXPECT_THROW(windowsFromKWinPush("[" + std::string(windows::maxIpcReplyBytes, ' ') + "]"),
                 windows::OverLimit);
}

}  // namespace
}  // namespace sonarel::kwin
