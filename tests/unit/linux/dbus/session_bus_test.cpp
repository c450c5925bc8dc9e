#include "linux/dbus/session_bus.h"

#include <gtest/gtest.h>

namespace sonarel::dbus {
namespace {

TEST(SessionBusAddress, TheGivenAddressElseTheRuntimeFoldersSocketEscaped) {
    EXPECT_EQ(sessionBusAddress("unix:path=/run/bus", "/run/user/1000"), "unix:path=/run/bus");
    EXPECT_EQ(sessionBusAddress(std::nullopt, "/run/user/1000"), "unix:path=/run/user/1000/bus");
    EXPECT_EQ(sessionBusAddress("", "/tmp/a b,c=d"), "unix:path=/tmp/a%20b%2cc%3dd/bus");
    EXPECT_EQ(sessionBusAddress(std::nullopt, std::nullopt), std::nullopt);
}

TEST(SessionBus, NoConnectionToABusThatIsNotThere) {
    EXPECT_EQ(connect("unix:path=/nonexistent-sonarel/bus"), nullptr);
    EXPECT_EQ(connect("not an address"), nullptr);
}

}  // namespace
}  // namespace sonarel::dbus
