#include "macos/window_list.h"

#include <gtest/gtest.h>

namespace sonarel::macos {
namespace {

// The window server gives every window a layer and an owner pid; a list read
// with the wrong keys or types would lose them.
TEST(WindowServerList, EveryListedWindowHasALayerAndAnOwner) {
    WindowServerList windows;
    const auto list = windows.listWindows();
    if (!list) GTEST_SKIP() << "no window server list in this session";
    for (const WindowEntry& window : *list) {
        EXPECT_TRUE(window.layer.has_value());
        ASSERT_TRUE(window.ownerPid.has_value());
        EXPECT_GT(*window.ownerPid, 0);
        if (window.name) EXPECT_TRUE(window.hasName);
    }
}

}  // namespace
}  // namespace sonarel::macos
