#include "linux/dbus/bus_address.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace sonarel::dbus {
namespace {

TEST(SessionBusAddress, TheGivenAddressElseTheRuntimeFoldersSocketEscaped) {
    EXPECT_EQ(sessionBusAddress("unix:path=/run/bus", "/run/user/1000"), "unix:path=/run/bus");
    EXPECT_EQ(sessionBusAddress(std::nullopt, "/run/user/1000"), "unix:path=/run/user/1000/bus");
    EXPECT_EQ(sessionBusAddress("", "/tmp/a b,c=d"), "unix:path=/tmp/a%20b%2cc%3dd/bus");
    EXPECT_EQ(sessionBusAddress(std::nullopt, std::nullopt), std::nullopt);
}

// Only an address that surely fails at once counts as no bus; anything the
// check cannot read for certain counts as there, so its listing still runs.
TEST(SessionBus, PlainlyNoBusOnlyWhereConnectingSurelyFailsAtOnce) {
    char folder[] = "/tmp/sonarel-bus-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string there = std::string(folder) + "/a b";  // stands for a socket
    {
        FILE* file = std::fopen(there.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    const std::string missing = std::string(folder) + "/bus";
    const struct {
        std::optional<std::string> address;
        bool noBus;
    } cases[] = {
        {std::nullopt, true},
        {"unix:path=" + missing, true},
        {"unix:path=" + missing + ",guid=0123", true},
        {"unix:path=/nonexistent-sonarel/bus", true},
        {sessionBusAddress(std::nullopt, std::string(folder) + "/a b,c"), true},
        {"unix:path=" + std::string(folder) + "/a%20b", false},
        {"unix:path=" + missing + ";unix:path=/nonexistent-sonarel/bus", false},
        {"unix:abstract=/nonexistent-sonarel", false},
        {"unix:path=" + missing + "%2", false},
        {"unix:path=" + missing + "%zz", false},
        {"unix:path=", false},
        {"unix:path=" + missing + ",path=/x", false},
        {"unix:path=" + missing + ",tmpdir=/tmp", false},
        {"tcp:host=localhost,port=1", false},
        {"not an address", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plainlyNoBusAt(c.address), c.noBus) << c.address.value_or("(none)");
    }
    std::remove(there.c_str());
    rmdir(folder);
}

TEST(LocalBusSockets, EveryUnixPathOrAbstractEntryInOrder) {
    using Sockets = std::vector<LocalBusSocket>;
    EXPECT_EQ(localBusSockets("unix:path=/run/user/1000/bus"), (Sockets{{"/run/user/1000/bus", false}}));
    EXPECT_EQ(localBusSockets("unix:abstract=/tmp/dbus-x,guid=01;unix:path=/tmp/a%20b"),
              (Sockets{{"/tmp/dbus-x", true}, {"/tmp/a b", false}}));
    EXPECT_EQ(
        localBusSockets("tcp:host=localhost,port=1;unix:tmpdir=/tmp;unix:path=/a,abstract=/b;unix:path=/c"),
        (Sockets{{"/c", false}}));
    EXPECT_EQ(localBusSockets(""), Sockets{});
}

TEST(ConnectToBus, TheFirstSocketThatAcceptsInTheAbstractNamespaceToo) {
    const std::string name = "/sonarel-test-bus-" + std::to_string(::getpid());
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    EXPECT_TRUE(connectToBus("unix:path=/nonexistent-sonarel/bus;unix:abstract=" + name));
    EXPECT_FALSE(connectToBus("unix:abstract=" + name + "-other"));
    ::close(listener);
}

}  // namespace
}  // namespace sonarel::dbus
