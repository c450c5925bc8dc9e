#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <unordered_map>

namespace sonarel {

class ProcessTable;

// Lookups in the process table. Every failure gives a fixed empty result and
// logs nothing. Outside a SweepMemo every call reads the table afresh.
class ProcessLookups {
public:
    explicit ProcessLookups(ProcessTable& table) : table_(table) {}

    // While one lives, each process's record is read at most once: the
    // clients of one sweep mostly share their ancestors (a browser's
    // processes, the session above them), and walking those again for every
    // client would be most of a sweep's cost. Scoped to one sweep, so no answer
    // outlives it.
    class SweepMemo {
    public:
        explicit SweepMemo(ProcessLookups& lookups);
        ~SweepMemo();
        SweepMemo(const SweepMemo&) = delete;
        SweepMemo& operator=(const SweepMemo&) = delete;

    private:
        ProcessLookups& lookups_;
        bool owns_;
    };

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
    // One record lookup, or its memo; nullopt when the call fails or finds
    // no such process.
    std::optional<pid_t> lookUpParent(pid_t pid);

    ProcessTable& table_;
    std::optional<std::unordered_map<pid_t, std::optional<pid_t>>> parents_;
};

}  // namespace sonarel
