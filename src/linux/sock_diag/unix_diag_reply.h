#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonarel::sock_diag {

// The file a Unix socket is bound to, as the kernel names it.
struct SocketFile {
    std::uint32_t device = 0;
    std::uint32_t inode = 0;

    bool operator==(const SocketFile&) const = default;
};

// One Unix socket of a dump, with what was asked of it.
struct UnixSocket {
    std::uint32_t inode = 0;
    std::uint8_t state = 0;             // TCP_LISTEN, TCP_ESTABLISHED...
    std::optional<std::uint32_t> peer;  // the inode of the socket at the other end
    std::optional<SocketFile> file;     // a socket bound to a path, or accepted on one
    std::optional<std::string> name;    // its address: a path, or an abstract name after a 0 byte

    bool operator==(const UnixSocket&) const = default;
};

// What one read of a dump's reply held.
struct UnixDiagBatch {
    std::vector<UnixSocket> sockets;
    bool done = false;  // the dump ended (NLMSG_DONE)
    int error = 0;      // an errno the kernel replied with, or EBADMSG for a malformed reply
};

// Parses the netlink messages of one datagram of a unix_diag dump. Any bytes
// may come: a message or attribute that does not fit is a malformed reply,
// never read past its end.
UnixDiagBatch parseUnixDiagReply(std::string_view datagram);

}  // namespace sonarel::sock_diag
