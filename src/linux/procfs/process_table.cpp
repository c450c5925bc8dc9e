#include "linux/procfs/process_table.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "linux/procfs/cgroup_app_id.h"
#include "linux/procfs/flatpak_info.h"
#include "linux/procfs/proc_directory.h"
#include "linux/procfs/stat.h"

namespace sonarel::procfs {

namespace {

// Far more than any of these files holds; a bound on what a process can make
// us read.
constexpr std::size_t statBytes = 4096;
constexpr std::size_t smallFileBytes = 64 * 1024;
// What a cgroup or .flatpak-info file holds in practice: read on the stack,
// and only a larger file is read again up to smallFileBytes.
constexpr std::size_t usualFileBytes = 4096;

bool meansNoSuchProcess(int error) { return error == ENOENT || error == ESRCH || error == ENOTDIR; }

// A process that /proc hides from this user (mounted with hidepid) is, for
// every lookup here, no process at all.
bool meansHidden(int error) { return error == EACCES || error == EPERM; }

// Parses a small process file read on the stack; only a file that fills
// that buffer is read again, up to smallFileBytes. nullopt when it cannot be
// read.
template <class Parse>
auto parseSmallFile(const ProcDirectory& directory, pid_t pid, const char* name, bool regularOnly,
                    Parse parse) -> decltype(parse(std::string_view{})) {
    std::array<char, usualFileBytes> buffer;
    const ssize_t count = directory.readHead(pid, name, buffer, regularOnly);
    if (count < 0) return std::nullopt;
    if (static_cast<std::size_t>(count) < buffer.size()) {
        return parse(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    }
    std::string whole(smallFileBytes, '\0');
    const ssize_t wholeCount = directory.readHead(pid, name, whole, regularOnly);
    if (wholeCount < 0) return std::nullopt;
    whole.resize(static_cast<std::size_t>(wholeCount));
    return parse(whole);
}

}  // namespace

ProcProcessTable::ProcProcessTable(const std::string& procRoot)
    : directory_(std::make_unique<ProcDirectory>(procRoot)) {}

ProcProcessTable::~ProcProcessTable() = default;

int ProcProcessTable::processRecord(pid_t pid, KinfoProc& record, std::size_t& length) {
    if (length < sizeof(KinfoProc)) {
        length = 0;
        return ENOMEM;
    }
    length = 0;
    // Ids below 1 are no process at all.
    if (pid <= 0) return 0;
    std::array<char, statBytes> stat;
    const ssize_t count = directory_->readHead(pid, "stat", stat, false);
    // Any other failure (descriptors or memory used up) says nothing about
    // the process, and is passed on as a failure.
    if (count < 0) {
        const int error = static_cast<int>(-count);
        return meansNoSuchProcess(error) || meansHidden(error) ? 0 : error;
    }
    auto parent = parentPidFromStat(std::string_view(stat.data(), static_cast<std::size_t>(count)), pid);
    if (!parent) return 0;
    record.ppid = *parent;
    length = sizeof(KinfoProc);
    return 0;
}

int ProcProcessTable::processPath(pid_t pid, char* buffer, std::uint32_t size) {
    if (pid <= 0 || buffer == nullptr || size == 0) return 0;
    const ssize_t count = directory_->readLink(pid, "exe", buffer, size);
    // A path that fills the buffer may have been cut; it fails rather than
    // passing for a shorter path.
    if (count <= 0 || static_cast<std::uint32_t>(count) >= size) return 0;
    buffer[count] = '\0';
    return static_cast<int>(count);
}

std::optional<std::string> ProcProcessTable::runningApplicationBundleIdentifier(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    // The process's root is its own to fill: only a regular file there is read.
    if (auto id = parseSmallFile(*directory_, pid, "root/.flatpak-info", true, appIdFromFlatpakInfo)) {
        return id;
    }
    return parseSmallFile(*directory_, pid, "cgroup", false, appIdFromCgroups);
}

pid_t ProcProcessTable::getpid() { return ::getpid(); }

pid_t ProcProcessTable::getppid() { return ::getppid(); }

// Nothing is buffered (every line is written whole and flushed), and other
// threads may be running: end at once rather than run static destructors
// under them.
void ProcProcessTable::exit(int status) {
    if (beforeExit_) beforeExit_();
    ::_exit(status);
}

}  // namespace sonarel::procfs
