#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace sonarel {

// The one field of a process record that the program reads.
struct KinfoProc {
    pid_t ppid = 0;
};

// The operating system's process table and the calls on the process itself.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    // Fills `record` for `pid`. Returns 0 on success; `length` is then the
    // size of the record, or 0 when there is no such process.
    virtual int processRecord(pid_t pid, KinfoProc& record, std::size_t& length) = 0;

    // Writes the executable path of `pid` into `buffer` as a zero-terminated
    // byte string. Returns a value above 0 on success, 0 or less on failure.
    static constexpr std::uint32_t pathBufferSize = 4096;
    virtual int processPath(pid_t pid, char* buffer, std::uint32_t size) = 0;

    // The identifier of the running application that has process id `pid`
    // (on Linux, the desktop's application id); nullopt when there is none.
    virtual std::optional<std::string> runningApplicationBundleIdentifier(pid_t pid) = 0;

    virtual pid_t getpid() = 0;
    virtual pid_t getppid() = 0;

    // Ends the process with `status`.
    [[noreturn]] virtual void exit(int status) = 0;
};

}  // namespace sonarel
