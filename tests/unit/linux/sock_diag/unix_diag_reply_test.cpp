#include "linux/sock_diag/unix_diag_reply.h"

#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <vector>

#include "linux/sock_diag/server_connections.h"
#include "linux/sock_diag/unix_diag_builder.h"

namespace sonarel::sock_diag {
namespace {

using namespace sonarel::sock_diag::testing;

// A socket the server accepted on the file (device 77, inode 42).
std::string serverSide(std::uint32_t inode, std::uint32_t peer) {
    unix_diag_vfs vfs{};
    vfs.udiag_vfs_dev = 77;
    vfs.udiag_vfs_ino = 42;
    return socketMessage(inode, TCP_ESTABLISHED,
                         attribute(UNIX_DIAG_VFS, vfs) + attribute(UNIX_DIAG_PEER, peer) +
                             attribute(UNIX_DIAG_NAME, std::string_view("/run/pulse/native")));
}

TEST(UnixDiagReplyTest, ReadsEachSocketWithWhatWasAsked) {
    const std::string datagram =
        serverSide(10, 20) + socketMessage(20, TCP_ESTABLISHED, attribute(UNIX_DIAG_PEER, 10u)) +
        socketMessage(30, TCP_LISTEN, attribute(UNIX_DIAG_NAME, std::string_view("\0abs", 4))) +
        doneMessage();
    UnixDiagBatch batch = parseUnixDiagReply(datagram);
    EXPECT_EQ(batch.error, 0);
    EXPECT_TRUE(batch.done);
    EXPECT_EQ(batch.sockets, (std::vector<UnixSocket>{
                                 {10, TCP_ESTABLISHED, 20, SocketFile{77, 42}, "/run/pulse/native"},
                                 {20, TCP_ESTABLISHED, 10, std::nullopt, std::nullopt},
                                 {30, TCP_LISTEN, std::nullopt, std::nullopt, std::string("\0abs", 4)}}));
}

TEST(UnixDiagReplyTest, RefusesWhatDoesNotFitAndPassesOnTheKernelsError) {
    const std::string whole = serverSide(10, 20);
    std::string shortAttribute =
        socketMessage(10, TCP_ESTABLISHED, attribute(UNIX_DIAG_PEER, std::uint16_t{1}));
    std::string overlongMessage = whole;
    overlongMessage[0] = static_cast<char>(whole.size() + 8);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a header cut short", whole.substr(0, 10)},
        {"a message longer than the datagram", overlongMessage},
        {"a message cut inside its attributes", whole.substr(0, whole.size() - 8)},
        {"a peer attribute of two bytes", shortAttribute},
        {"a socket message without its body", message(SOCK_DIAG_BY_FAMILY, "ab")},
    };
    for (const auto& [name, datagram] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(parseUnixDiagReply(datagram).error, EBADMSG);
    }
    UnixDiagBatch refused = parseUnixDiagReply(errorMessage(EACCES));
    EXPECT_EQ(refused.error, EACCES);
    // Messages after the end of the dump are not read.
    EXPECT_TRUE(parseUnixDiagReply(doneMessage() + "garbage").sockets.empty());
}

TEST(UnixDiagReplyTest, TheClientEndsOfAServerAreThePeersOfTheSocketsAcceptedOnItsFile) {
    const std::vector<UnixSocket> sockets = {
        {10, TCP_ESTABLISHED, 20, SocketFile{77, 42}, std::nullopt},  // accepted by the server
        {20, TCP_ESTABLISHED, 10, std::nullopt, std::nullopt},        // the client's end
        {11, TCP_ESTABLISHED, 21, SocketFile{77, 43}, std::nullopt},  // another server's
        {12, TCP_LISTEN, std::nullopt, SocketFile{77, 42}, std::nullopt},
        {13, TCP_ESTABLISHED, std::nullopt, SocketFile{77, 42}, std::nullopt},  // its client is gone
    };
    EXPECT_EQ(clientEndsOf(sockets, {77, 42}), (std::unordered_set<std::uint32_t>{20}));
}

}  // namespace
}  // namespace sonarel::sock_diag
