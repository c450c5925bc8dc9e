#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>
#include <vector>

namespace sonarel::procfs {

// The fields of /proc/<pid>/status that tell who a process is.
struct ProcessStatus {
    std::optional<uid_t> realUid;  // first field of `Uid:`
    // `NSpid:`: the process's id in each pid namespace it is in, from that of
    // the /proc mount to its own, innermost one. One field outside any other
    // namespace; empty when the line is missing or malformed.
    std::vector<pid_t> namespacePids;
};

ProcessStatus parseProcessStatus(std::string_view status);

}  // namespace sonarel::procfs
