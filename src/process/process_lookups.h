#pragma once

#include <sys/types.h>

#include <string>

namespace sonarel {

class ProcessTable;

// Stateless lookups in the process table. Every failure gives a fixed empty
// result and logs nothing.
class ProcessLookups {
public:
    explicit ProcessLookups(ProcessTable& table) : table_(table) {}

    // The parent's pid; -1 when the process cannot be looked up.
    pid_t parentPid(pid_t pid);

    // Full path of the executable, valid UTF-8; "" when unavailable.
    std::string executablePath(pid_t pid);

    // Identifier of the running application; "" when none.
    std::string bundleIdentifier(pid_t pid);

    // True when `pid` is `root` or descends from it within 32 lookups.
    bool isInProcessTree(pid_t pid, pid_t root);

    ProcessTable& table() { return table_; }

private:
    ProcessTable& table_;
};

}  // namespace sonarel
