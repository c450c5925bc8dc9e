#include "linux/windows/kwin/kwin_script_source.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "linux/dbus/private_bus.h"

namespace sonarel::kwin {
namespace {

TEST(KWinScriptSource, ABusWithoutKWinIsAskedAgainOnlyOnceKWinIsThere) {
    dbus::PrivateBus bus;
    if (!bus.started()) GTEST_SKIP() << "dbus-daemon cannot be run here";
    KWinScriptSource source(bus.address(), std::filesystem::temp_directory_path());
    dbus::expectAskedAgainOnlyOnceTheNameHasAnOwner(source, bus, "org.kde.KWin");
    EXPECT_EQ(source.missing(), "");
}

}  // namespace
}  // namespace sonarel::kwin
