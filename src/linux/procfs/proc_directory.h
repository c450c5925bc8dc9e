#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string>

#include "posix/owned_fd.h"

namespace sonarel::procfs {

// A /proc tree opened once, so that each lookup of a process file is one
// openat relative to it rather than a walk from the file system's root. The
// files themselves are opened afresh on every call: nothing read is kept.
class ProcDirectory {
public:
    // A root that cannot be opened makes every lookup fail with the errno
    // value its opening gave.
    explicit ProcDirectory(const std::string& root);

    // Reads the first bytes of <root>/<pid>/<name> into `buffer`: the count
    // read, or minus the errno value of the failure. The last component is
    // not followed when it is a symbolic link and nothing blocks on a FIFO;
    // with `regularOnly`, anything but a regular file is refused with EINVAL
    // (for a file under a process's own root, which that process can place).
    // A count equal to the buffer's size means the file may hold more.
    ssize_t readHead(pid_t pid, const char* name, std::span<char> buffer, bool regularOnly) const;

    // readlinkat of <root>/<pid>/<name>: the count written (no terminator),
    // or minus the errno value of the failure.
    ssize_t readLink(pid_t pid, const char* name, char* buffer, std::size_t size) const;

private:
    posix::OwnedFd fd_;
    int openError_ = 0;
};

}  // namespace sonarel::procfs
