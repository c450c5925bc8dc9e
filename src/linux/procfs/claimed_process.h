#pragma once

#include <sys/types.h>

#include <compare>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sonarel::procfs {

// What a program says about its own process: its pid, the base name of its
// executable and its user as it sees them, and the machine it runs on. A
// program in a pid namespace of its own (a sandbox) sees its pid in that
// namespace, and nothing keeps any program from saying something else.
struct ProcessClaim {
    pid_t pid = 0;
    std::optional<std::string> binary;
    std::optional<std::string> user;
    std::optional<std::string> machineId;

    auto operator<=>(const ProcessClaim&) const = default;
};

// Where a claim leads in this machine's /proc.
struct ClaimedPid {
    std::optional<pid_t> pid;  // the claimant's process, as /proc numbers it
    // Some of /proc could not be read for want of resources (descriptors,
    // memory), as opposed to a process being gone: the answer may change once
    // they are back.
    bool unreadable = false;

    bool operator==(const ClaimedPid&) const = default;
};

// Checks claims against a /proc tree (the root is an argument so tests can
// hand in a fixture tree).
class ClaimedProcesses {
public:
    // The uid of a user name; nullopt for a name this machine does not know.
    using UserIds = std::function<std::optional<uid_t>(const std::string& name)>;

    // `machineId` is this machine's, when known; `userIds` defaults to the
    // system's user database. The last user it found is remembered.
    ClaimedProcesses(std::string procRoot, std::optional<std::string> machineId, UserIds userIds = {});

    // The claimed pid as it stands: it counts when the process exists, is not
    // the first process, runs the claimed executable (by the base name of its
    // executable without the " (deleted)" of a replaced file, or by its
    // 15-byte command name) as the claimed user. A claim made on another
    // machine names no process here.
    ClaimedPid check(const ProcessClaim& claim) const;

    // The process whose innermost pid (the last of several `NSpid:` fields)
    // is the claimed one, with the claimed executable and user, when exactly
    // one such process exists. Reads the status of every process that is not
    // in the pid namespace of the /proc tree.
    ClaimedPid findAcrossNamespaces(const ProcessClaim& claim) const;

    // Every process whose innermost pid is the claimed one, with the claimed
    // executable and user, in ascending order.
    struct Candidates {
        std::vector<pid_t> pids;
        bool unreadable = false;  // as for ClaimedPid
    };
    Candidates candidatesAcrossNamespaces(const ProcessClaim& claim) const;

    // `check`, and `findAcrossNamespaces` only for a claim that fails it.
    ClaimedPid resolve(const ProcessClaim& claim) const;

    // What tells processes apart when several may have made one claim: the
    // executable's path, the real user and the Flatpak application id (from
    // /.flatpak-info in the process's own root). nullopt when the process is
    // gone or cannot be read.
    struct Identity {
        std::string executable;
        uid_t user = 0;
        std::optional<std::string> appId;

        bool operator==(const Identity&) const = default;
    };
    std::optional<Identity> identity(pid_t pid) const;

    const std::string& procRoot() const { return procRoot_; }

private:
    enum class Fit { fits, differs, unreadable };

    bool onThisMachine(const ProcessClaim& claim) const;
    Fit fits(pid_t pid, const ProcessClaim& claim, std::optional<uid_t> realUid) const;
    Fit runsBinary(pid_t pid, const std::string& binary) const;
    std::string processFile(pid_t pid, const char* name) const;
    std::optional<std::string> pidNamespace(const std::string& process) const;
    std::optional<std::string> outermostNamespace() const;

    std::string procRoot_;
    std::optional<std::string> machineId_;
    UserIds userIds_;
};

// The uid of a user name from the system's user database.
std::optional<uid_t> systemUserId(const std::string& name);

}  // namespace sonarel::procfs
