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
    const auto deadline = std::chrono::steady_clock::now() + windows::ownerInferenceBudget;
    // A process that ended between the scan and its watch may have settled
    // what the scan found: its ids are looked for once more.
    for (int scan = 0; scan < 2 && !unknown.empty(); ++scan) {
        const InferredOwners found = scan_(unknown, deadline);
        // A scan cut short may have missed a match that makes an id
        // ambiguous: what it found is used, but not kept.
        const bool whole = std::chrono::steady_clock::now() < deadline;
        std::set<std::string> again;
        for (const std::string& id : unknown) {
            const Kept kept = whole ? keep(id, found) : Kept::unwatched;
            auto owner = found.owners.find(id);
            if (kept == Kept::ended) {
                again.insert(id);
            } else if (kept == Kept::unwatched && owner != found.owners.end()) {
                owners[id] = owner->second;
            }
        }
        unknown = std::move(again);
    }
    for (const std::string& id : appIds) {
        auto entry = entries_.find(id);
        if (entry != entries_.end() && entry->second.owner) owners[id] = *entry->second.owner;
    }
    return owners;
}

OwnerCache::Kept OwnerCache::keep(const std::string& appId, const InferredOwners& found) {
    Entry entry;
    std::vector<pid_t> watched;
    if (auto owner = found.owners.find(appId); owner != found.owners.end()) {
        entry.owner = owner->second;
        watched.push_back(owner->second);
    } else if (auto contenders = found.contenders.find(appId); contenders != found.contenders.end()) {
        watched = contenders->second;
    }
    if (watched_ + watched.size() > windows::maxWatchedOwners) return Kept::unwatched;
    for (pid_t pid : watched) {
        posix::OwnedFd exit(openPidfd(pid));
        if (!exit) return errno == ESRCH ? Kept::ended : Kept::unwatched;
        entry.exits.push_back(std::move(exit));
    }
    for (std::size_t i = 0; i < entry.exits.size(); ++i) {
        const bool watching = exits_.watch(entry.exits[i].get(), [this, appId] {
            auto kept = entries_.find(appId);
            if (kept == entries_.end()) return;
            drop(kept);
            if (ownerEnded_) ownerEnded_();
        });
        if (!watching) {
            for (std::size_t j = 0; j < i; ++j) exits_.unwatch(entry.exits[j].get());
            return Kept::unwatched;
        }
    }
    watched_ += entry.exits.size();
    entries_[appId] = std::move(entry);
    return Kept::kept;
}

void OwnerCache::drop(std::map<std::string, Entry>::iterator entry) {
    for (const posix::OwnedFd& exit : entry->second.exits) exits_.unwatch(exit.get());
    watched_ -= entry->second.exits.size();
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
