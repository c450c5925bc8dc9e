#pragma once

#include "platform/process_table.h"

namespace sonarel::macos {

// The process table of the kernel (sysctl, proc_pidpath) and AppKit's
// registry of running applications.
class KernelProcessTable : public ProcessTable {
public:
    int processRecord(pid_t pid, KinfoProc& record, std::size_t& length) override;
    int processPath(pid_t pid, char* buffer, std::uint32_t size) override;
    std::optional<std::string> runningApplicationBundleIdentifier(pid_t pid) override;
    pid_t getpid() override;
    pid_t getppid() override;
    [[noreturn]] void exit(int status) override;
};

}  // namespace sonarel::macos
