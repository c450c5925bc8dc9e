#include "linux/dbus/name_owner_watch.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "linux/dbus/bus_peer.h"
#include "linux/dbus/bus_relay.h"
#include "linux/dbus/loop_connection.h"
#include "linux/dbus/private_bus.h"
#include "linux/windows/loop_waits.h"

namespace sonarel::dbus {
namespace {

using windows::eventually;
using windows::onLoop;

constexpr const char* desktopName = "org.example.Desktop";
const std::string none = "(none)";

class NameOwnerWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!daemon.started()) GTEST_SKIP() << "dbus-daemon cannot be run here";
    }
    void TearDown() override {
        onLoop(loop, [&] { watch.reset(); });
    }

    // Starts watching on the loop; every owner it tells is kept.
    void startWatching(bool follow = true) {
        onLoop(loop, [&] {
            watch = std::make_unique<NameOwnerWatch>(
                *helper.connection, desktopName,
                [this](const std::optional<std::string>& owner) {
                    std::lock_guard lock(mutex);
                    told.push_back(owner.value_or(none));
                },
                follow);
        });
    }
    std::vector<std::string> owners() {
        std::lock_guard lock(mutex);
        return told;
    }
    bool toldAtLeast(std::size_t count) {
        return eventually([&] { return owners().size() >= count; });
    }

    PrivateBus daemon;
    windows::EventLoop loop;
    LoopConnection helper{loop};
    std::unique_ptr<NameOwnerWatch> watch;  // on the loop
    std::mutex mutex;
    std::vector<std::string> told;
};

TEST_F(NameOwnerWatchTest, TellsTheOwnerOnceAndThenEveryChange) {
    ASSERT_TRUE(helper.openReady(daemon.address()));
    startWatching();
    ASSERT_TRUE(toldAtLeast(1));

    auto first = std::make_unique<PeerConnection>(daemon.address());
    ASSERT_TRUE(first->takeName(desktopName));
    const std::string firstName = first->name();
    ASSERT_TRUE(toldAtLeast(2));
    first.reset();  // the desktop ends
    ASSERT_TRUE(toldAtLeast(3));
    PeerConnection second(daemon.address());
    ASSERT_TRUE(second.takeName(desktopName));
    ASSERT_TRUE(toldAtLeast(4));
    PeerConnection bystander(daemon.address());
    ASSERT_TRUE(bystander.takeName("org.example.Other"));
    ASSERT_TRUE(second.roundTrip());
    ASSERT_TRUE(bystander.roundTrip());
    EXPECT_EQ(owners(), (std::vector<std::string>{none, firstName, none, second.name()}));
}

// The desktop takes its name after the bus has added the helper's match and
// before it answers who owns the name: a relay holds the helper's second
// message of the two until then.
TEST_F(NameOwnerWatchTest, ANameTakenBetweenTheMatchAndTheAnswerIsTold) {
    BusRelay relay(socketOf(daemon.address()));
    relay.holdAt({"AddMatch", "GetNameOwner"}, 2);
    ASSERT_TRUE(helper.openReady(relay.address()));
    startWatching();
    ASSERT_TRUE(relay.waitHeld());
    PeerConnection desktop(daemon.address());
    ASSERT_TRUE(desktop.takeName(desktopName));
    relay.release();
    ASSERT_TRUE(toldAtLeast(1));
    ASSERT_TRUE(desktop.roundTrip());
    EXPECT_EQ(owners(), std::vector<std::string>{desktop.name()});
}

// The bus answers that the name has no owner, the desktop takes it at once,
// and the helper reads the answer and the signal together.
TEST_F(NameOwnerWatchTest, ANameTakenRightAfterTheAnswerIsToldAfterIt) {
    BusRelay relay(socketOf(daemon.address()));
    ASSERT_TRUE(helper.openReady(relay.address()));
    std::promise<void> release;
    startWatching();
    loop.post([future = release.get_future().share()] { future.wait(); });
    ASSERT_TRUE(relay.waitBusSent("NameHasNoOwner"));
    PeerConnection desktop(daemon.address());
    ASSERT_TRUE(desktop.takeName(desktopName));
    ASSERT_TRUE(relay.waitBusSent("NameOwnerChanged"));
    release.set_value();
    ASSERT_TRUE(toldAtLeast(2));
    EXPECT_EQ(owners(), (std::vector<std::string>{none, desktop.name()}));
}

// A one-shot listing subscribes to nothing: it asks once and adds no match.
TEST_F(NameOwnerWatchTest, WithoutFollowingAsksOnceAndAddsNoMatch) {
    BusRelay relay(socketOf(daemon.address()));
    ASSERT_TRUE(helper.openReady(relay.address()));
    PeerConnection desktop(daemon.address());
    ASSERT_TRUE(desktop.takeName(desktopName));
    startWatching(false);
    ASSERT_TRUE(toldAtLeast(1));
    EXPECT_EQ(owners(), std::vector<std::string>{desktop.name()});
    EXPECT_EQ(relay.clientMessagesWith("AddMatch"), 0);
    EXPECT_EQ(relay.clientMessagesWith("GetNameOwner"), 1);
}

}  // namespace
}  // namespace sonarel::dbus
