#include "linux/procfs/held_sockets.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <string_view>

namespace sonarel::procfs {

std::optional<std::uint32_t> socketInode(std::string_view link) {
    constexpr std::string_view prefix = "socket:[";
    if (!link.starts_with(prefix) || !link.ends_with(']')) return std::nullopt;
    std::string_view digits = link.substr(prefix.size(), link.size() - prefix.size() - 1);
    std::uint32_t inode = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), inode);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return inode;
}

HeldSockets countHeldSockets(const std::string& procRoot, pid_t pid,
                             const std::unordered_set<std::uint32_t>& inodes, int maxDescriptors) {
    HeldSockets held;
    if (inodes.empty()) return held;
    const std::string path = procRoot + "/" + std::to_string(pid) + "/fd";
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path.c_str()), ::closedir);
    if (!folder) {
        held.unreadable = errno == EMFILE || errno == ENFILE || errno == ENOMEM;
        return held;
    }
    const int at = ::dirfd(folder.get());
    int read = 0;
    while (const dirent* entry = ::readdir(folder.get())) {
        if (entry->d_name[0] == '.') continue;
        if (++read > maxDescriptors) break;
        char target[64];
        ssize_t count = ::readlinkat(at, entry->d_name, target, sizeof target);
        if (count <= 0 || static_cast<std::size_t>(count) >= sizeof target) continue;
        auto inode = socketInode(std::string_view(target, static_cast<std::size_t>(count)));
        if (inode && inodes.contains(*inode)) ++held.count;
    }
    return held;
}

}  // namespace sonarel::procfs
