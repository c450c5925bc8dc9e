#pragma once

#include <atomic>
#include <stdexcept>
#include <string>

#include "platform/process_table.h"

namespace sonarel::testing {

// Thrown by ParentProcessModel::exit, so a test sees the process end.
struct ProcessExited : std::runtime_error {
    explicit ProcessExited(int status)
        : std::runtime_error("process exited with status " + std::to_string(status)), status(status) {}
    int status;
};

// A process table that knows only this process: its pid and its parent's,
// which the test can change (as when the parent dies). No other process
// exists. exit throws ProcessExited.
class ParentProcessModel : public ProcessTable {
public:
    explicit ParentProcessModel(pid_t parent = 4242, pid_t self = 9999) : parent_(parent), self_(self) {}

    void setParent(pid_t parent) { parent_ = parent; }

    int processRecord(pid_t, KinfoProc&, std::size_t& length) override {
        length = 0;
        return 0;
    }
    int processPath(pid_t, char*, std::uint32_t) override { return 0; }
    std::optional<std::string> runningApplicationBundleIdentifier(pid_t) override { return std::nullopt; }
    pid_t getpid() override { return self_; }
    pid_t getppid() override { return parent_; }
    [[noreturn]] void exit(int status) override { throw ProcessExited(status); }

private:
    std::atomic<pid_t> parent_;
    pid_t self_;
};

}  // namespace sonarel::testing
