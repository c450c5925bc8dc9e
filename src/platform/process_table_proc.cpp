#include "platform/process_table_proc.h"

#include <unistd.h>

#include <cerrno>

namespace sonarel {

ProcProcessTable::ProcProcessTable(std::string procRoot) : procRoot_(std::move(procRoot)) {}

// Placeholder until the /proc reader lands: every lookup fails.
int ProcProcessTable::processRecord(pid_t, KinfoProc&, std::size_t& length) {
    length = 0;
    return ENOENT;
}

int ProcProcessTable::processPath(pid_t, char*, std::uint32_t) { return 0; }

std::optional<std::string> ProcProcessTable::runningApplicationBundleIdentifier(pid_t) { return std::nullopt; }

pid_t ProcProcessTable::getpid() { return ::getpid(); }

pid_t ProcProcessTable::getppid() { return ::getppid(); }

// Nothing is buffered (every line is written whole and flushed), and other
// threads may be running: end at once rather than run static destructors
// under them.
void ProcProcessTable::exit(int status) { ::_exit(status); }

}  // namespace sonarel
