#include "linux/dbus/session_bus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "linux/dbus/private_bus.h"

namespace sonarel::dbus {
namespace {

TEST(SessionBus, NoConnectionToABusThatIsNotThere) {
    EXPECT_EQ(connect("unix:path=/nonexistent-sonarel/bus"), nullptr);
    EXPECT_EQ(connect("not an address"), nullptr);
}

// The watch's steps in the order a source takes them, with the desktop taking
// its name after the bus answered that it has no owner and before the
// connection is drained: afterwards nothing is left on the socket, so only
// the signal read while draining can tell.
TEST(OwnerWatch, ANameTakenBetweenTheAnswerAndTheDrainIsNotLost) {
    PrivateBus daemon;
    if (!daemon.started()) GTEST_SKIP() << "dbus-daemon cannot be run here";
    constexpr const char* name = "org.example.Desktop";
    Bus helper = connect(daemon.address());
    ASSERT_NE(helper, nullptr);
    OwnerWatch watch(name);
    watch.watch(helper.get());
    const auto drain = [&] {
        while (sd_bus_process(helper.get(), nullptr) > 0) {
        }
    };
    const auto signalArrives = [&] {
        const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::seconds(10));
        return sd_bus_wait(helper.get(), wait.count()) > 0;
    };

    drain();  // what the bus said on connecting
    ASSERT_EQ(watch.owner(helper.get()), std::nullopt);
    Bus desktop = connect(daemon.address());
    ASSERT_NE(desktop, nullptr);
    ASSERT_GE(sd_bus_request_name(desktop.get(), name, 0), 0);
    ASSERT_TRUE(signalArrives());
    drain();
    EXPECT_FALSE(watch.stillWithoutOwner(helper.get())) << "the new owner's signal was read while draining";
    const char* desktopName = nullptr;
    ASSERT_GE(sd_bus_get_unique_name(desktop.get(), &desktopName), 0);
    EXPECT_EQ(watch.owner(helper.get()), desktopName);
    drain();
    EXPECT_FALSE(watch.stillWithoutOwner(helper.get()));

    // The desktop goes: the next listing asks again and hears no owner.
    desktop.reset();
    ASSERT_TRUE(signalArrives());
    drain();
    EXPECT_FALSE(watch.stillWithoutOwner(helper.get()));
    EXPECT_EQ(watch.owner(helper.get()), std::nullopt);
    drain();
    EXPECT_TRUE(watch.stillWithoutOwner(helper.get()));
}

}  // namespace
}  // namespace sonarel::dbus
