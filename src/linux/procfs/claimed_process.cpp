#include "linux/procfs/claimed_process.h"

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "linux/procfs/file.h"
#include "linux/procfs/flatpak_info.h"
#include "linux/procfs/process_status.h"

namespace sonarel::procfs {

namespace {

// Far more than a status file holds.
constexpr std::size_t statusBytes = 16 * 1024;
constexpr std::size_t commBytes = 64;
// Far more than a sandbox's .flatpak-info holds.
constexpr std::size_t flatpakInfoBytes = 64 * 1024;
// The kernel keeps this many bytes of a command name.
constexpr std::size_t commNameBytes = 15;

constexpr std::string_view deletedSuffix = " (deleted)";

// Failures that say nothing about the process, only that this one read could
// not be made now.
bool isResourceFailure(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS || error == EAGAIN ||
           error == EINTR || error == EIO;
}

// Each lookup in the user database reads it afresh (for /etc/passwd, the
// whole file), and the recordings of a session nearly all name one user:
// the last user found is kept. A name not found is asked again each time,
// so that a user added later is seen.
ClaimedProcesses::UserIds rememberingLastUserFound(ClaimedProcesses::UserIds lookup) {
    struct Last {
        std::mutex mutex;
        std::string name;
        std::optional<uid_t> uid;
    };
    return [lookup = std::move(lookup), last = std::make_shared<Last>()](const std::string& name) {
        std::lock_guard lock(last->mutex);
        if (last->uid && last->name == name) return last->uid;
        auto uid = lookup(name);
        if (uid) {
            last->name = name;
            last->uid = uid;
        }
        return uid;
    };
}

}  // namespace

std::optional<uid_t> systemUserId(const std::string& name) {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < 1024 * 1024) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr) return std::nullopt;
    return found->pw_uid;
}

ClaimedProcesses::ClaimedProcesses(std::string procRoot, std::optional<std::string> machineId,
                                   UserIds userIds)
    : procRoot_(std::move(procRoot)),
      machineId_(std::move(machineId)),
      userIds_(rememberingLastUserFound(userIds ? std::move(userIds) : UserIds(systemUserId))) {}

std::string ClaimedProcesses::processFile(pid_t pid, const char* name) const {
    return procRoot_ + "/" + std::to_string(pid) + "/" + name;
}

bool ClaimedProcesses::onThisMachine(const ProcessClaim& claim) const {
    return !claim.machineId || !machineId_ || *claim.machineId == *machineId_;
}

ClaimedProcesses::Fit ClaimedProcesses::runsBinary(pid_t pid, const std::string& binary) const {
    std::vector<char> target(4096);
    ssize_t count = ::readlink(processFile(pid, "exe").c_str(), target.data(), target.size());
    if (count < 0 && isResourceFailure(errno)) return Fit::unreadable;
    if (count > 0 && static_cast<std::size_t>(count) < target.size()) {
        std::string_view path(target.data(), static_cast<std::size_t>(count));
        if (path.ends_with(deletedSuffix)) path.remove_suffix(deletedSuffix.size());
        if (path.substr(path.rfind('/') + 1) == binary) return Fit::fits;
    }
    // The executable may have been replaced by an update and renamed, or be
    // out of reach (another user's process): the command name, which the
    // kernel cuts to 15 bytes, is the program's name too.
    FileHead comm = readRegularFileHead(processFile(pid, "comm"), commBytes);
    if (comm.error != 0) return isResourceFailure(comm.error) ? Fit::unreadable : Fit::differs;
    std::string_view name = comm.bytes;
    if (name.ends_with('\n')) name.remove_suffix(1);
    if (!name.empty() && name == std::string_view(binary).substr(0, commNameBytes)) return Fit::fits;
    return Fit::differs;
}

ClaimedProcesses::Fit ClaimedProcesses::fits(pid_t pid, const ProcessClaim& claim,
                                             std::optional<uid_t> realUid) const {
    if (claim.user) {
        auto uid = userIds_(*claim.user);
        if (!uid || !realUid || *uid != *realUid) return Fit::differs;
    }
    if (claim.binary) return runsBinary(pid, *claim.binary);
    return Fit::fits;
}

ClaimedPid ClaimedProcesses::check(const ProcessClaim& claim) const {
    // The first process never records; a sandbox's own first process reports 1.
    if (claim.pid <= 1 || !onThisMachine(claim)) return {};
    FileHead status = readRegularFileHead(processFile(claim.pid, "status"), statusBytes);
    if (status.error != 0) return {std::nullopt, isResourceFailure(status.error)};
    switch (fits(claim.pid, claim, parseProcessStatus(status.bytes).realUid)) {
        case Fit::fits:
            return {claim.pid, false};
        case Fit::unreadable:
            return {std::nullopt, true};
        case Fit::differs:
            break;
    }
    return {};
}

std::optional<std::string> ClaimedProcesses::pidNamespace(const std::string& process) const {
    char target[256];
    ssize_t count = ::readlink((procRoot_ + "/" + process + "/ns/pid").c_str(), target, sizeof target);
    if (count <= 0 || static_cast<std::size_t>(count) >= sizeof target) return std::nullopt;
    return std::string(target, static_cast<std::size_t>(count));
}

// The pid namespace of this process when it is that of the /proc tree (its
// status has one NSpid field): a process in it is in no namespace of its own.
std::optional<std::string> ClaimedProcesses::outermostNamespace() const {
    FileHead status = readRegularFileHead(procRoot_ + "/self/status", statusBytes);
    if (status.error != 0 || parseProcessStatus(status.bytes).namespacePids.size() != 1) return std::nullopt;
    return pidNamespace("self");
}

ClaimedProcesses::Candidates ClaimedProcesses::candidatesAcrossNamespaces(const ProcessClaim& claim) const {
    Candidates found;
    if (claim.pid <= 0 || !onThisMachine(claim)) return found;
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(procRoot_.c_str()), ::closedir);
    if (!folder) return {{}, isResourceFailure(errno)};
    // Most processes share the namespace of /proc: one link read tells them
    // apart, where their status would cost the kernel far more to write.
    const std::optional<std::string> outermost = outermostNamespace();

    while (const dirent* entry = ::readdir(folder.get())) {
        const char* name = entry->d_name;
        const char* end = name + std::strlen(name);
        pid_t pid = 0;
        auto [stop, error] = std::from_chars(name, end, pid);
        if (error != std::errc() || stop != end || name[0] == '0' || pid <= 0) continue;
        if (outermost && pidNamespace(name) == outermost) continue;

        FileHead status = readRegularFileHead(processFile(pid, "status"), statusBytes);
        if (status.error != 0) {
            found.unreadable = found.unreadable || isResourceFailure(status.error);
            continue;
        }
        ProcessStatus parsed = parseProcessStatus(status.bytes);
        if (parsed.namespacePids.size() < 2 || parsed.namespacePids.back() != claim.pid) continue;
        switch (fits(pid, claim, parsed.realUid)) {
            case Fit::fits:
                found.pids.push_back(pid);
                break;
            case Fit::unreadable:
                found.unreadable = true;
                break;
            case Fit::differs:
                break;
        }
    }
    std::sort(found.pids.begin(), found.pids.end());
    return found;
}

ClaimedPid ClaimedProcesses::findAcrossNamespaces(const ProcessClaim& claim) const {
    Candidates found = candidatesAcrossNamespaces(claim);
    // A process that could not be read might have been the one, or a second.
    if (found.unreadable) return {std::nullopt, true};
    // Two processes fit: the claim names neither for sure.
    if (found.pids.size() != 1) return {};
    return {found.pids.front(), false};
}

std::optional<ClaimedProcesses::Identity> ClaimedProcesses::identity(pid_t pid) const {
    FileHead status = readRegularFileHead(processFile(pid, "status"), statusBytes);
    if (status.error != 0) return std::nullopt;
    auto user = parseProcessStatus(status.bytes).realUid;
    if (!user) return std::nullopt;
    Identity identity{{}, *user, {}};
    std::vector<char> target(4096);
    ssize_t count = ::readlink(processFile(pid, "exe").c_str(), target.data(), target.size());
    if (count > 0 && static_cast<std::size_t>(count) < target.size()) {
        identity.executable.assign(target.data(), static_cast<std::size_t>(count));
    }
    // Through the process's own root: its sandbox's file, not ours.
    FileHead info = readRegularFileHead(processFile(pid, "root/.flatpak-info"), flatpakInfoBytes);
    if (info.error == 0) identity.appId = appIdFromFlatpakInfo(info.bytes);
    return identity;
}

ClaimedPid ClaimedProcesses::resolve(const ProcessClaim& claim) const {
    ClaimedPid own = check(claim);
    if (own.pid || own.unreadable) return own;
    return findAcrossNamespaces(claim);
}

}  // namespace sonarel::procfs
