#include "linux/sock_diag/server_connections.h"

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "linux/sock_diag/unix_diag_request.h"

namespace sonarel::sock_diag {
namespace {

// The kernel sends a dump in datagrams of at most 32 KiB; a larger buffer
// tells a cut one (MSG_TRUNC) from a full one.
constexpr std::size_t datagramBytes = 64 * 1024;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::unordered_set<std::uint32_t> clientEndsOf(const std::vector<UnixSocket>& sockets,
                                               const SocketFile& file) {
    std::unordered_set<std::uint32_t> ends;
    for (const UnixSocket& socket : sockets) {
        if (socket.state == TCP_ESTABLISHED && socket.file == file && socket.peer) ends.insert(*socket.peer);
    }
    return ends;
}

std::optional<SocketFile> socketFileAt(const char* path) {
    struct stat status {};
    if (::stat(path, &status) != 0) return std::nullopt;
    if (!S_ISSOCK(status.st_mode)) {
        errno = ENOTSOCK;
        return std::nullopt;
    }
    // The kernel reports the device in its own encoding: 12 bits of major
    // number above 20 of minor.
    const auto device =
        static_cast<std::uint32_t>((major(status.st_dev) << 20) | (minor(status.st_dev) & 0xfffff));
    return SocketFile{device, static_cast<std::uint32_t>(status.st_ino)};
}

std::optional<std::vector<UnixSocket>> readConnectedUnixSockets(std::size_t maxSockets) {
    Descriptor netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (netlink.get() < 0) return std::nullopt;
    constexpr std::uint32_t sequence = 1;
    const std::string request =
        unixDumpRequest(1u << TCP_ESTABLISHED, UDIAG_SHOW_PEER | UDIAG_SHOW_VFS, sequence);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink.get(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        return std::nullopt;
    }

    std::vector<UnixSocket> sockets;
    std::string buffer(datagramBytes, '\0');
    for (;;) {
        ssize_t count = ::recv(netlink.get(), buffer.data(), buffer.size(), MSG_TRUNC);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (count == 0 || static_cast<std::size_t>(count) > buffer.size()) {
            errno = count == 0 ? EPIPE : EMSGSIZE;
            return std::nullopt;
        }
        UnixDiagBatch batch =
            parseUnixDiagReply(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        if (batch.error != 0) {
            errno = batch.error;
            return std::nullopt;
        }
        if (sockets.size() + batch.sockets.size() > maxSockets) {
            errno = E2BIG;
            return std::nullopt;
        }
        sockets.insert(sockets.end(), std::make_move_iterator(batch.sockets.begin()),
                       std::make_move_iterator(batch.sockets.end()));
        if (batch.done) return sockets;
    }
}

}  // namespace sonarel::sock_diag
