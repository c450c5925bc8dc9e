#pragma once

#include <sys/types.h>

#include <string>

namespace sonarel {

class ProcessTable;

// Whether a process is in a process tree, as far as the table could tell.
enum class TreeMembership {
    inside,
    outside,
    // A lookup on the way failed (the table could not be read, which is not
    // the same as a process being gone): the process may be inside.
    unknown,
};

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

    // The same walk, telling a failed lookup from a process that is gone or
    // a chain that ends. A root below 1 is never reached by a walk, so no
    // failure can hide it.
    TreeMembership processTreeMembership(pid_t pid, pid_t root);

    ProcessTable& table() { return table_; }

private:
    ProcessTable& table_;
};

}  // namespace sonarel
