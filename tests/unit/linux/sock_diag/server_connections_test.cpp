// The kernel's own answers: a real listening socket and a real client.
#include "linux/sock_diag/server_connections.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "linux/procfs/held_sockets.h"

namespace sonarel::sock_diag {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

TEST(ServerConnectionsTest, FindsTheClientsOfAListeningSocketAndWhichProcessHoldsThem) {
    std::string folder = (std::filesystem::temp_directory_path() / "sonarel-sockdiag-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/native";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);

    Fd listener(::socket(AF_UNIX, SOCK_STREAM, 0));
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    Fd client(::socket(AF_UNIX, SOCK_STREAM, 0));
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    Fd accepted(::accept(listener.get(), nullptr, nullptr));
    ASSERT_GE(accepted.get(), 0);

    auto file = socketFileAt(path.c_str());
    ASSERT_TRUE(file);
    auto sockets = readConnectedUnixSockets(1'000'000);
    ASSERT_TRUE(sockets) << std::strerror(errno);
    auto ends = clientEndsOf(*sockets, *file);
    ASSERT_EQ(ends.size(), 1u);

    EXPECT_EQ(procfs::countHeldSockets("/proc", ::getpid(), ends).count, 1);
    EXPECT_EQ(procfs::countHeldSockets("/proc", ::getpid(), ends, 0).count, 0);

    EXPECT_FALSE(socketFileAt(folder.c_str()));
    EXPECT_FALSE(readConnectedUnixSockets(0));
    std::filesystem::remove_all(folder);
}

TEST(ServerConnectionsTest, ReadsTheInodeOfASocketLinkOnly) {
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        {"socket:[12345]", 12345u},
        {"socket:[]", std::nullopt},
        {"pipe:[12345]", std::nullopt},
        {"socket:[12x]", std::nullopt},
        {"socket:[99999999999]", std::nullopt},
        {"/dev/null", std::nullopt},
    };
    for (const auto& [link, inode] : cases) EXPECT_EQ(procfs::socketInode(link), inode) << link;
}

}  // namespace
}  // namespace sonarel::sock_diag
