#include "linux/procfs/process_table.h"

#include <unistd.h>

#include <cerrno>

#include "linux/procfs/cgroup_app_id.h"
#include "linux/procfs/file.h"
#include "linux/procfs/flatpak_info.h"
#include "linux/procfs/stat.h"

namespace sonarel::procfs {

namespace {

// Far more than any of these files holds; a bound on what a process can make
// us read.
constexpr std::size_t statBytes = 4096;
constexpr std::size_t smallFileBytes = 64 * 1024;

bool meansNoSuchProcess(int error) { return error == ENOENT || error == ESRCH || error == ENOTDIR; }

// A process that /proc hides from this user (mounted with hidepid) is, for
// every lookup here, no process at all.
bool meansHidden(int error) { return error == EACCES || error == EPERM; }

}  // namespace

ProcProcessTable::ProcProcessTable(std::string procRoot) : procRoot_(std::move(procRoot)) {}

// The pid alone, in decimal, names the directory: nothing else reaches the
// path, and ids below 1 are no process at all.
std::string ProcProcessTable::processFile(pid_t pid, const char* name) const {
    return procRoot_ + "/" + std::to_string(pid) + "/" + name;
}

int ProcProcessTable::processRecord(pid_t pid, KinfoProc& record, std::size_t& length) {
    if (length < sizeof(KinfoProc)) {
        length = 0;
        return ENOMEM;
    }
    length = 0;
    if (pid <= 0) return 0;
    FileHead stat = readRegularFileHead(processFile(pid, "stat"), statBytes);
    // Any other failure (descriptors or memory used up) says nothing about
    // the process, and is passed on as a failure.
    if (stat.error != 0) return meansNoSuchProcess(stat.error) || meansHidden(stat.error) ? 0 : stat.error;
    auto parent = parentPidFromStat(stat.bytes, pid);
    if (!parent) return 0;
    record.ppid = *parent;
    length = sizeof(KinfoProc);
    return 0;
}

int ProcProcessTable::processPath(pid_t pid, char* buffer, std::uint32_t size) {
    if (pid <= 0 || buffer == nullptr || size == 0) return 0;
    ssize_t count = ::readlink(processFile(pid, "exe").c_str(), buffer, size);
    // A path that fills the buffer may have been cut; it fails rather than
    // passing for a shorter path.
    if (count <= 0 || static_cast<std::uint32_t>(count) >= size) return 0;
    buffer[count] = '\0';
    return static_cast<int>(count);
}

std::optional<std::string> ProcProcessTable::runningApplicationBundleIdentifier(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    FileHead flatpakInfo = readRegularFileHead(processFile(pid, "root/.flatpak-info"), smallFileBytes);
    if (flatpakInfo.error == 0) {
        if (auto id = appIdFromFlatpakInfo(flatpakInfo.bytes)) return id;
    }
    FileHead cgroups = readRegularFileHead(processFile(pid, "cgroup"), smallFileBytes);
    if (cgroups.error != 0) return std::nullopt;
    return appIdFromCgroups(cgroups.bytes);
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
