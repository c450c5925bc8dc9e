#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "posix/owned_fd.h"

namespace sonarel::wayland {

// Infers the owners of a set of application ids, all in one scan of the
// processes; an empty map when the scan ran past `deadline`.
using OwnerScan = std::function<std::map<std::string, pid_t>(const std::set<std::string>& appIds,
                                                              std::chrono::steady_clock::time_point deadline)>;

// Has `onReadable` called whenever `fd` becomes readable (a pidfd: its
// process ended), until the matching unwatch; false when it cannot.
struct ExitWatch {
    std::function<bool(int fd, std::function<void()> onReadable)> watch;
    std::function<void(int fd)> unwatch;
};

// The owners inferred for application ids, kept from one change of the
// toplevels to the next, so that a retitle costs no scan of the processes.
// An id's entry is forgotten when a toplevel with that id comes or goes (a
// new instance may make it ambiguous, an instance gone may settle it), and
// when its owner ends: each owner is watched through a pidfd, so a pid is
// never kept past its process, and nothing wakes while nothing changes.
// Owners past maxWatchedOwners are not kept, nor are the results of a scan
// cut short by ownerInferenceBudget: those ids are looked for again at the
// next change.
class OwnerCache {
public:
    OwnerCache(OwnerScan scan, ExitWatch exits);
    // Closes the pidfds without unwatching them: clear() first while the
    // watch is still there.
    ~OwnerCache() = default;
    OwnerCache(const OwnerCache&) = delete;
    OwnerCache& operator=(const OwnerCache&) = delete;

    // The owner of each of `appIds` that has one; those not kept are looked
    // for in one scan, within ownerInferenceBudget.
    std::map<std::string, pid_t> ownersOf(const std::set<std::string>& appIds);

    void forget(const std::string& appId);
    void clear();

    // Called after an owner ended and its application id was forgotten.
    void onOwnerEnded(std::function<void()> callback) { ownerEnded_ = std::move(callback); }

    // The pidfds held now.
    int watchedOwners() const { return watched_; }

private:
    struct Entry {
        std::optional<pid_t> owner;  // none: no process, or unrelated ones, matched
        posix::OwnedFd exit;         // the owner's pidfd, watched
    };
    // Keeps what a whole scan found for `appId`; false when its owner has
    // already ended.
    bool keep(const std::string& appId, std::optional<pid_t> owner);
    void drop(std::map<std::string, Entry>::iterator entry);

    OwnerScan scan_;
    ExitWatch exits_;
    std::function<void()> ownerEnded_;
    std::map<std::string, Entry> entries_;
    int watched_ = 0;
};

}  // namespace sonarel::wayland
