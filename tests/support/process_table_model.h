#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/process_table.h"

namespace sonarel::testing {

// Thrown by ProcessTableModel::exit in place of ending the process.
struct ExitCalled {
    int status = 0;
};

// An in-memory process table. A pid without a parent set has no record
// (status 0, length 0); paths and app ids are set apart from parents, and a
// pid without one fails that lookup. Safe to use from several threads.
class ProcessTableModel : public ProcessTable {
public:
    void setParent(pid_t pid, pid_t ppid);
    void removeProcess(pid_t pid);  // forgets its parent, path and app id
    // Makes the record lookup of `pid` fail with a non-zero status.
    void setRecordStatus(pid_t pid, int status);
    // Stored as given: any bytes, including zeros.
    void setPath(pid_t pid, std::string path);
    void setAppId(pid_t pid, std::string appId);
    void setPid(pid_t pid);
    void setParentOfSelf(pid_t ppid);

    // How many record lookups have been made.
    std::size_t recordLookups() const;

    int processRecord(pid_t pid, KinfoProc& record, std::size_t& length) override;
    int processPath(pid_t pid, char* buffer, std::uint32_t size) override;
    std::optional<std::string> runningApplicationBundleIdentifier(pid_t pid) override;
    pid_t getpid() override;
    pid_t getppid() override;
    [[noreturn]] void exit(int status) override;

private:
    mutable std::mutex mutex_;
    std::map<pid_t, pid_t> parents_;
    std::map<pid_t, int> recordStatuses_;
    std::map<pid_t, std::string> paths_;
    std::map<pid_t, std::string> appIds_;
    pid_t pid_ = 4242;
    pid_t ppid_ = 4241;
    std::size_t recordLookups_ = 0;
};

}  // namespace sonarel::testing
