#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "posix/owned_fd.h"

namespace sonarel::wayland {

// What one scan of the processes found for a set of application ids.
struct InferredOwners {
    std::map<std::string, pid_t> owners;
    // The unrelated processes that each id without an owner matches.
    std::map<std::string, std::vector<pid_t>> contenders;
};

// Infers the owners of a set of application ids, all in one scan of the
// processes; nothing when the scan ran past `deadline`.
using OwnerScan = std::function<InferredOwners(const std::set<std::string>& appIds,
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
// when a process it rests on ends: its owner, or each of the unrelated
// processes that left it without one. Those are watched through pidfds, so
// a pid is never kept past its process, an ambiguity is settled as soon as
// it ends, and nothing wakes while nothing changes. An id whose processes
// would take the watches past maxWatchedOwners is not kept, nor is what a
// scan cut short by ownerInferenceBudget found: those ids are looked for
// again at the next change.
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

    // Called after a watched process ended and its application id was forgotten.
    void onOwnerEnded(std::function<void()> callback) { ownerEnded_ = std::move(callback); }

    // The pidfds held now.
    int watchedOwners() const { return static_cast<int>(watched_); }

private:
    struct Entry {
        std::optional<pid_t> owner;         // none: no process, or unrelated ones, matched
        std::vector<posix::OwnedFd> exits;  // the pidfds of the owner or the contenders, watched
    };
    enum class Kept { kept, unwatched, ended };
    // Keeps what a whole scan found for `appId`: `unwatched` past the watch
    // bound, `ended` when a process it rests on has already ended.
    Kept keep(const std::string& appId, const InferredOwners& found);
    void drop(std::map<std::string, Entry>::iterator entry);

    OwnerScan scan_;
    ExitWatch exits_;
    std::function<void()> ownerEnded_;
    std::map<std::string, Entry> entries_;
    std::size_t watched_ = 0;
};

}  // namespace sonarel::wayland
