#include "process/process_lookups.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_table.h"
#include "text/utf8.h"

namespace sonarel {

namespace {

// The walk compares the process and at most its first 31 ancestors with the
// root, which takes at most this many record lookups.
constexpr int maxTreeLookups = 32;

std::optional<pid_t> readParent(ProcessTable& table, pid_t pid) {
    KinfoProc record{};
    std::size_t length = sizeof(record);
    if (table.processRecord(pid, record, length) != 0 || length == 0) return std::nullopt;
    return record.ppid;
}

}  // namespace

ProcessLookups::SweepMemo::SweepMemo(ProcessLookups& lookups) : lookups_(lookups), owns_(!lookups.parents_) {
    if (owns_) lookups_.parents_.emplace();
}

ProcessLookups::SweepMemo::~SweepMemo() {
    if (owns_) lookups_.parents_.reset();
}

std::optional<pid_t> ProcessLookups::lookUpParent(pid_t pid) {
    if (!parents_) return readParent(table_, pid);
    const auto [entry, fresh] = parents_->try_emplace(pid);
    if (fresh) entry->second = readParent(table_, pid);
    return entry->second;
}

pid_t ProcessLookups::parentPid(pid_t pid) { return lookUpParent(pid).value_or(-1); }

std::string ProcessLookups::executablePath(pid_t pid) {
    std::vector<char> buffer(ProcessTable::pathBufferSize, '\0');
    if (table_.processPath(pid, buffer.data(), ProcessTable::pathBufferSize) <= 0) return "";
    // The zero terminator ends the text, whatever count the call returned.
    return repairUtf8(std::string_view(buffer.data(), strnlen(buffer.data(), buffer.size())));
}

std::string ProcessLookups::bundleIdentifier(pid_t pid) {
    auto identifier = table_.runningApplicationBundleIdentifier(pid);
    if (!identifier) return "";
    return repairUtf8(*identifier);
}

bool ProcessLookups::isInProcessTree(pid_t pid, pid_t root) {
    pid_t current = pid;
    for (int lookup = 1;; ++lookup) {
        if (current == root) return true;
        // Never look above the first process.
        if (current < 2) return false;
        auto parent = lookUpParent(current);
        if (!parent || *parent < 0) return false;
        if (lookup == maxTreeLookups) return false;
        current = *parent;
    }
}

}  // namespace sonarel
