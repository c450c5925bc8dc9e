#include "support/process_table_model.h"

#include <cstring>

namespace sonarel::testing {

void ProcessTableModel::setParent(pid_t pid, pid_t ppid) {
    std::lock_guard lock(mutex_);
    parents_[pid] = ppid;
}

void ProcessTableModel::removeProcess(pid_t pid) {
    std::lock_guard lock(mutex_);
    parents_.erase(pid);
    recordStatuses_.erase(pid);
    paths_.erase(pid);
    appIds_.erase(pid);
}

void ProcessTableModel::setRecordStatus(pid_t pid, int status) {
    std::lock_guard lock(mutex_);
    recordStatuses_[pid] = status;
}

void ProcessTableModel::setPath(pid_t pid, std::string path) {
    std::lock_guard lock(mutex_);
    paths_[pid] = std::move(path);
}

void ProcessTableModel::setAppId(pid_t pid, std::string appId) {
    std::lock_guard lock(mutex_);
    appIds_[pid] = std::move(appId);
}

void ProcessTableModel::setPid(pid_t pid) {
    std::lock_guard lock(mutex_);
    pid_ = pid;
}

void ProcessTableModel::setParentOfSelf(pid_t ppid) {
    std::lock_guard lock(mutex_);
    ppid_ = ppid;
}

std::size_t ProcessTableModel::recordLookups() const {
    std::lock_guard lock(mutex_);
    return recordLookups_;
}

int ProcessTableModel::processRecord(pid_t pid, KinfoProc& record, std::size_t& length) {
    std::lock_guard lock(mutex_);
    ++recordLookups_;
    if (auto status = recordStatuses_.find(pid); status != recordStatuses_.end()) {
        length = 0;
        return status->second;
    }
    auto parent = parents_.find(pid);
    if (parent == parents_.end()) {
        length = 0;
        return 0;
    }
    record.ppid = parent->second;
    length = sizeof(KinfoProc);
    return 0;
}

int ProcessTableModel::processPath(pid_t pid, char* buffer, std::uint32_t size) {
    std::lock_guard lock(mutex_);
    auto path = paths_.find(pid);
    if (path == paths_.end() || path->second.size() >= size) return 0;
    std::memcpy(buffer, path->second.data(), path->second.size());
    buffer[path->second.size()] = '\0';
    return static_cast<int>(path->second.size());
}

std::optional<std::string> ProcessTableModel::runningApplicationBundleIdentifier(pid_t pid) {
    std::lock_guard lock(mutex_);
    auto appId = appIds_.find(pid);
    if (appId == appIds_.end()) return std::nullopt;
    return appId->second;
}

pid_t ProcessTableModel::getpid() {
    std::lock_guard lock(mutex_);
    return pid_;
}

pid_t ProcessTableModel::getppid() {
    std::lock_guard lock(mutex_);
    return ppid_;
}

void ProcessTableModel::exit(int status) { throw ExitCalled{status}; }

}  // namespace sonarel::testing
