#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "linux/sock_diag/unix_diag_reply.h"

namespace sonarel::sock_diag {

// The client ends of every connection to a server's Unix socket: the peers
// of the sockets the server accepted on `file`. An accepted socket keeps the
// file of the socket it was accepted on, and its peer is the client's socket
// even when the client sits in another network namespace.
std::unordered_set<std::uint32_t> clientEndsOf(const std::vector<UnixSocket>& sockets,
                                               const SocketFile& file);

// The file of the Unix socket at `path` (stat() of it); nullopt when there is
// none.
std::optional<SocketFile> socketFileAt(const char* path);

// A dump of this network namespace's connected Unix sockets, each with its
// peer and file, read through NETLINK_SOCK_DIAG. At most `maxSockets` are
// read; nullopt (with errno set) when the dump fails or would be longer.
std::optional<std::vector<UnixSocket>> readConnectedUnixSockets(std::size_t maxSockets);

}  // namespace sonarel::sock_diag
