#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/process_table.h"

namespace sonarel::macos {

// The process table of the kernel (sysctl, proc_pidpath) and AppKit's
// registry of running applications.
class KernelProcessTable : public ProcessTable {
public:
    int processRecord(pid_t pid, KinfoProc& record, std::size_t& length) override;
    int processPath(pid_t pid, char* buffer, std::uint32_t size) override;
    // The registry's answer, or else that of the bundle holding the executable.
    std::optional<std::string> runningApplicationBundleIdentifier(pid_t pid) override;
    pid_t getpid() override;
    pid_t getppid() override;
    [[noreturn]] void exit(int status) override;
};

// The bundle identifier AppKit's registry of running applications gives the
// process. The registry is documented to be brought up to date as the main
// run loop turns, which this program never runs.
std::optional<std::string> registeredBundleIdentifier(pid_t pid);

// The bundle identifier of the innermost application bundle that holds the
// process's executable.
std::optional<std::string> enclosingBundleIdentifier(pid_t pid);

}  // namespace sonarel::macos
