#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

namespace sonarel::procfs {

// How many of the sockets `inodes` process `pid` holds open: its descriptors
// under <procRoot>/PID/fd that link to "socket:[INODE]". At most
// `maxDescriptors` entries are read, so a process with very many open files
// costs a bounded time (and may then be found holding fewer than it does).
struct HeldSockets {
    int count = 0;
    bool unreadable = false;  // the folder could not be read for want of resources

    bool operator==(const HeldSockets&) const = default;
};

HeldSockets countHeldSockets(const std::string& procRoot, pid_t pid,
                             const std::unordered_set<std::uint32_t>& inodes, int maxDescriptors = 4096);

// The inode of a descriptor's link text "socket:[INODE]"; nullopt for any
// other text.
std::optional<std::uint32_t> socketInode(std::string_view link);

}  // namespace sonarel::procfs
