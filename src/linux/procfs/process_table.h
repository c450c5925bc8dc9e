#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/process_table.h"

namespace sonarel::procfs {

class ProcDirectory;

// The process table read from a /proc tree (the root is a constructor
// argument so tests can hand in a fixture tree).
class ProcProcessTable : public ProcessTable {
public:
    explicit ProcProcessTable(const std::string& procRoot = "/proc");
    ~ProcProcessTable() override;

    int processRecord(pid_t pid, KinfoProc& record, std::size_t& length) override;
    int processPath(pid_t pid, char* buffer, std::uint32_t size) override;
    std::optional<std::string> runningApplicationBundleIdentifier(pid_t pid) override;
    pid_t getpid() override;
    pid_t getppid() override;
    // Ends the process at once, after the cleanup given to runBeforeExit.
    [[noreturn]] void exit(int status) override;

    // Something to undo outside the process before it ends (a script left in
    // the desktop, say).
    void runBeforeExit(std::function<void()> cleanup) { beforeExit_ = std::move(cleanup); }

private:
    // Every lookup opens its file relative to the root, kept open.
    std::unique_ptr<ProcDirectory> directory_;
    std::function<void()> beforeExit_;
};

}  // namespace sonarel::procfs
