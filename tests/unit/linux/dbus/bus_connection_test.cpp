#include "linux/dbus/bus_connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "linux/dbus/bus_peer.h"
#include "linux/dbus/bus_relay.h"
#include "linux/dbus/loop_connection.h"
#include "linux/dbus/private_bus.h"
#include "linux/windows/loop_waits.h"
#include "linux/windows/source_limits.h"

namespace sonarel::dbus {
namespace {

using namespace std::chrono_literals;
using windows::eventually;
using windows::onLoop;

// A field of /proc/<pid>/status (or of one thread's), in its own unit.
long statusField(const std::string& path, const std::string& field) {
    std::ifstream status(path);
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

class BusConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!daemon.started()) GTEST_SKIP() << "dbus-daemon cannot be run here";
    }

    // What a call on the helper's connection got back, once it came.
    struct Outcome {
        bool ok = false;
        std::string errorName;
    };
    Outcome callAndWait(const std::function<Message(BusConnection&)>& request,
                        std::chrono::milliseconds timeout) {
        std::promise<Outcome> got;
        Slot slot;
        onLoop(loop, [&] {
            slot = helper.connection->call(
                request(*helper.connection),
                [&](const Reply& reply) {
                    got.set_value({reply.ok(), reply.errorName});
                },
                timeout);
        });
        auto future = got.get_future();
        EXPECT_EQ(future.wait_for(windows::patience), std::future_status::ready);
        onLoop(loop, [&] { slot.reset(); });
        return future.get();
    }

    PrivateBus daemon;
    windows::EventLoop loop;
    LoopConnection helper{loop};
};

TEST_F(BusConnectionTest, RegistersWithoutWaitingAndTakesRepliesAndErrorsOnTheLoop) {
    ASSERT_TRUE(helper.openReady(daemon.address()));
    EXPECT_TRUE(helper.name().starts_with(":"));

    const auto getId = [](BusConnection& bus) {
        return bus.methodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "GetId");
    };
    EXPECT_TRUE(callAndWait(getId, 5s).ok);
    // No service is started for a name no one owns.
    const auto unowned = [](BusConnection& bus) {
        return bus.methodCall("org.example.Nobody", "/", "org.example.Nobody", "Anything");
    };
    EXPECT_EQ(callAndWait(unowned, 5s).errorName, SD_BUS_ERROR_NAME_HAS_NO_OWNER);

    // A peer that reads nothing, as a frozen desktop: no answer, then the timeout.
    PeerConnection frozen(daemon.address());
    ASSERT_TRUE(frozen.connected());
    const auto toFrozen = [&](BusConnection& bus) {
        return bus.methodCall(frozen.name().c_str(), "/", "org.example.Peer", "Anything");
    };
    const Outcome late = callAndWait(toFrozen, 100ms);
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.errorName, SD_BUS_ERROR_NO_REPLY);
    EXPECT_TRUE(helper.endings().empty());
}

// The liveness check is answered by the peer's bus library, without its
// own code: it fails only when the peer does not read its connection.
TEST_F(BusConnectionTest, APingIsAnsweredByAPeerThatReadsItsConnectionOnly) {
    ASSERT_TRUE(helper.openReady(daemon.address()));
    PeerConnection peer(daemon.address());
    ASSERT_TRUE(peer.connected());
    const auto pingPeer = [&](std::chrono::milliseconds timeout) {
        std::promise<bool> answered;
        Slot slot;
        onLoop(loop, [&] {
            slot = helper.connection->ping(
                peer.name(), [&](bool yes) { answered.set_value(yes); }, timeout);
        });
        auto future = answered.get_future();
        EXPECT_EQ(future.wait_for(windows::patience), std::future_status::ready);
        onLoop(loop, [&] { slot.reset(); });
        return future.get();
    };
    EXPECT_FALSE(pingPeer(100ms)) << "the peer reads nothing yet";
    peer.serve();
    EXPECT_TRUE(pingPeer(5s));
}

TEST_F(BusConnectionTest, NoConnectionWithoutABusAndTheEndOfTheBusIsTold) {
    EXPECT_FALSE(helper.open("unix:path=/nonexistent-sonarel/bus"));
    EXPECT_FALSE(helper.open("tcp:host=localhost,port=1"));

    auto own = std::make_unique<PrivateBus>();
    ASSERT_TRUE(own->started());
    ASSERT_TRUE(helper.openReady(own->address()));
    own.reset();
    ASSERT_TRUE(eventually([&] { return !helper.endings().empty(); }));
    EXPECT_EQ(helper.endings().front().ending, BusConnection::Ending::lost);
    bool open = true;
    onLoop(loop, [&] { open = helper.connection->isOpen(); });
    EXPECT_FALSE(open);
}

// A bus that takes the connection and never answers its authentication (a
// listener that accepts nothing, as a frozen bus) is given up.
TEST_F(BusConnectionTest, ABusThatNeverAnswersIsGivenUp) {
    char folder[] = "/tmp/sonarel-silent-bus-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/bus";
    posix::OwnedFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);

    ASSERT_TRUE(helper.open("unix:path=" + path));
    ASSERT_TRUE(eventually([&] { return !helper.endings().empty(); }));
    EXPECT_EQ(helper.endings().front().why, "no answer from the bus within 1000 ms");
    EXPECT_EQ(helper.name(), "");
    std::filesystem::remove_all(folder);
}

// sd-bus would read a message of up to 128 MiB whole before anyone sees it.
// A peer's 32 MiB message drops the connection on its first bytes, and the
// helper's memory never holds it. The peer runs in a process of its own, so
// that its copy of the message is not counted.
TEST_F(BusConnectionTest, AMessageOverTheBoundDropsTheConnectionBeforeItIsRead) {
    int toPeer[2];
    ASSERT_EQ(::pipe(toPeer), 0);
    // Forked before the loop has a thread.
    const pid_t peer = ::fork();
    ASSERT_GE(peer, 0);
    if (peer == 0) {
        ::close(toPeer[1]);
        char destination[256] = {};
        const ssize_t got = ::read(toPeer[0], destination, sizeof(destination) - 1);
        PeerConnection sender(daemon.address());
        const bool sent =
            got > 0 && sender.sendSignal(destination, 32 << 20) && sd_bus_flush(sender.get()) >= 0;
        char done;
        [[maybe_unused]] auto ended = ::read(toPeer[0], &done, 1);  // until the test is over
        ::_exit(sent ? 0 : 1);
    }
    ::close(toPeer[0]);

    ASSERT_TRUE(helper.openReady(daemon.address()));
    const long peakBefore = statusField("/proc/self/status", "VmHWM");
    const std::string name = helper.name();
    ASSERT_EQ(::write(toPeer[1], name.data(), name.size()), static_cast<ssize_t>(name.size()));
    ASSERT_TRUE(eventually([&] { return !helper.endings().empty(); }));
    const long peakAfter = statusField("/proc/self/status", "VmHWM");
    ::close(toPeer[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(peer, &status, 0), peer);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the peer sent its message";

    const auto ended = helper.endings().front();
    EXPECT_EQ(ended.ending, BusConnection::Ending::overBound);
    EXPECT_EQ(ended.why, "message over " + std::to_string(windows::maxBusMessageBytes) + " bytes");
    EXPECT_LT(peakAfter - peakBefore, 8 * 1024)
        << "peak resident KiB before " << peakBefore << ", after " << peakAfter;
}

// A descriptor a peer sends never reaches the helper: the connection
// negotiated none, so the bus refuses to pass one on.
TEST_F(BusConnectionTest, NegotiatesNoDescriptorsSoNoneReachesTheHelper) {
    ASSERT_TRUE(helper.openReady(daemon.address()));
    int canSend = -1;
    std::atomic<int> received{0};
    Slot match;
    onLoop(loop, [&] {
        canSend = sd_bus_can_send(helper.connection->bus(), SD_BUS_TYPE_UNIX_FD);
        match = helper.connection->addMatch("type='method_call',interface='org.example.Peer'",
                                            [&](sd_bus_message*) { ++received; });
    });
    EXPECT_EQ(canSend, 0);

    PeerConnection peer(daemon.address(), true);
    ASSERT_TRUE(peer.connected());
    ASSERT_GT(sd_bus_can_send(peer.get(), SD_BUS_TYPE_UNIX_FD), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int sent = sd_bus_call_method(peer.get(), helper.name().c_str(), "/", "org.example.Peer", "Take",
                                        &error, &reply, "h", pipeFds[0]);
    EXPECT_LT(sent, 0) << "the bus passed a descriptor on";
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    // A call without one, sent after, comes through alone.
    sd_bus_call_method_async(peer.get(), nullptr, helper.name().c_str(), "/", "org.example.Peer", "Plain",
                             nullptr, nullptr, "");
    sd_bus_flush(peer.get());
    ASSERT_TRUE(eventually([&] { return received > 0; }));
    EXPECT_EQ(received, 1);
    onLoop(loop, [&] { match.reset(); });
}

int answerCall(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "s", "answered");
}

const sd_bus_vtable answeringVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Answer", "", "s", answerCall, 0),
    SD_BUS_VTABLE_END,
};

// sd-bus checks a caller's privileges before running a method not marked
// unprivileged, asking the bus for its credentials and waiting for the
// answer; the connection never lets it wait so.
TEST_F(BusConnectionTest, RunsItsMethodsWithoutWaitingOnTheBusForTheCaller) {
    BusRelay relay(socketOf(daemon.address()));
    ASSERT_TRUE(helper.openReady(relay.address()));
    Slot object;
    onLoop(loop, [&] {
        sd_bus_slot* slot = nullptr;
        ASSERT_GE(sd_bus_add_object_vtable(helper.connection->bus(), &slot, "/org/example/Helper",
                                           "org.example.Helper", answeringVtable, nullptr),
                  0);
        object.reset(slot);
    });
    PeerConnection peer(daemon.address());
    ASSERT_TRUE(peer.connected());
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    EXPECT_GE(sd_bus_call_method(peer.get(), helper.name().c_str(), "/org/example/Helper",
                                 "org.example.Helper", "Answer", &error, &reply, ""),
              0)
        << (error.message ? error.message : "");
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    EXPECT_EQ(relay.clientMessagesWith("GetConnectionCredentials"), 0);
    EXPECT_EQ(relay.clientMessagesWith("GetConnectionUnixUser"), 0);
    onLoop(loop, [&] { object.reset(); });
}

// Many messages waiting at once are handled a budget's worth at a time: a
// job posted while the first one is handled runs before the last one is.
TEST_F(BusConnectionTest, HandlesMessagesForItsBudgetThenLetsTheLoopRunOthers) {
    ASSERT_TRUE(helper.openReady(daemon.address()));
    constexpr int sent = 200;
    std::atomic<int> handled{0};
    std::atomic<int> handledWhenTheJobRan{-1};
    Slot match;
    onLoop(loop, [&] {
        match =
            helper.connection->addMatch("type='signal',interface='org.example.Peer'", [&](sd_bus_message*) {
                if (handled++ == 0) loop.post([&] { handledWhenTheJobRan = handled.load(); });
                std::this_thread::sleep_for(1ms);  // a handler with work to do
            });
    });
    PeerConnection peer(daemon.address());
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(peer.roundTrip()) << "the match is in place";

    // The loop is held while every signal reaches the helper's socket.
    std::promise<void> release;
    loop.post([future = release.get_future().share()] { future.wait(); });
    for (int i = 0; i < sent; ++i) ASSERT_TRUE(peer.sendSignal(helper.name()));
    ASSERT_TRUE(peer.roundTrip());
    release.set_value();

    ASSERT_TRUE(eventually([&] { return handled == sent; }));
    EXPECT_GT(handledWhenTheJobRan, 0);
    EXPECT_LT(handledWhenTheJobRan, sent / 2) << "the job waited for the messages";
    onLoop(loop, [&] { match.reset(); });
}

// Voluntary and forced context switches of the loop's thread so far.
long switchesOf(pid_t thread) {
    const std::string status = "/proc/self/task/" + std::to_string(thread) + "/status";
    return statusField(status, "voluntary_ctxt_switches") + statusField(status, "nonvoluntary_ctxt_switches");
}

// Registered and asked nothing more, the connection keeps no timer: the
// loop's thread sleeps.
TEST_F(BusConnectionTest, AnIdleConnectionWakesNoThread) {
    ASSERT_TRUE(helper.openReady(daemon.address()));
    pid_t thread = 0;
    onLoop(loop, [&] { thread = static_cast<pid_t>(::syscall(SYS_gettid)); });
    std::this_thread::sleep_for(100ms);  // back asleep
    const long before = switchesOf(thread);
    std::this_thread::sleep_for(1500ms);  // past the registration and call timeouts
    EXPECT_EQ(switchesOf(thread), before);
}

}  // namespace
}  // namespace sonarel::dbus
