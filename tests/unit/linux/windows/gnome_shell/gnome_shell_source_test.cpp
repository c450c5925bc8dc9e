#include "linux/windows/gnome_shell/gnome_shell_source.h"

#include <gtest/gtest.h>

#include "linux/dbus/private_bus.h"

namespace sonarel::gnome_shell {
namespace {

TEST(GnomeShellSource, ABusWithoutTheShellIsAskedAgainOnlyOnceTheShellIsThere) {
    dbus::PrivateBus bus;
    if (!bus.started()) GTEST_SKIP() << "dbus-daemon cannot be run here";
    GnomeShellSource source(bus.address());
    dbus::expectAskedAgainOnlyOnceTheNameHasAnOwner(source, bus, "org.gnome.Shell");
    EXPECT_EQ(source.missing(), "");
}

}  // namespace
}  // namespace sonarel::gnome_shell
