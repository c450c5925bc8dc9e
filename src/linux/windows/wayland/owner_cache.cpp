#include "linux/windows/wayland/owner_cache.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "linux/windows/source_limits.h"

namespace sonarel::wayland {

namespace {

// glibc 2.36 declares pidfd_open without C linkage for C++: the system call itself.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

OwnerCache::OwnerCache(OwnerScan scan, ExitWatch exits) : scan_(std::move(scan)), exits_(std::move(exits)) {}

std::map<std::string, pid_t> OwnerCache::ownersOf(const std::set<std::string>& appIds) {
    std::set<std::string> unknown;
    for (const std::string& id : appIds) {
        if (!entries_.contains(id)) unknown.insert(id);
    }
    std::map<std::string, pid_t> owners;
    if (!unknown.empty()) {
        const auto deadline = std::chrono::steady_clock::now() + windows::ownerInferenceBudget;
        owners = scan_(unknown, deadline);
        // A scan cut short may have missed a match that makes an id
        // ambiguous: nothing of it is kept.
        const bool whole = std::chrono::steady_clock::now() < deadline;
        for (const std::string& id : unknown) {
            auto found = owners.find(id);
            const std::optional<pid_t> owner =
                found == owners.end() ? std::nullopt : std::optional<pid_t>(found->second);
            // An owner that ended before it could be watched owns nothing.
            if (whole && !keep(id, owner)) owners.erase(id);
        }
    }
    for (const std::string& id : appIds) {
        auto entry = entries_.find(id);
        if (entry != entries_.end() && entry->second.owner) owners[id] = *entry->second.owner;
    }
    return owners;
}

bool OwnerCache::keep(const std::string& appId, std::optional<pid_t> owner) {
    if (!owner) {
        entries_[appId] = Entry{};
        return true;
    }
    if (watched_ >= static_cast<int>(windows::maxWatchedOwners)) return true;
    posix::OwnedFd exit(openPidfd(*owner));
    if (!exit) return errno != ESRCH;
    const int fd = exit.get();
    if (!exits_.watch(fd, [this, appId] {
            auto entry = entries_.find(appId);
            if (entry == entries_.end()) return;
            drop(entry);
            if (ownerEnded_) ownerEnded_();
        })) {
        return true;
    }
    entries_[appId] = Entry{owner, std::move(exit)};
    ++watched_;
    return true;
}

void OwnerCache::drop(std::map<std::string, Entry>::iterator entry) {
    if (entry->second.exit) {
        exits_.unwatch(entry->second.exit.get());
        --watched_;
    }
    entries_.erase(entry);
}

void OwnerCache::forget(const std::string& appId) {
    auto entry = entries_.find(appId);
    if (entry != entries_.end()) drop(entry);
}

void OwnerCache::clear() {
    while (!entries_.empty()) drop(entries_.begin());
}

}  // namespace sonarel::wayland
