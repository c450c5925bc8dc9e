#include "process/process_lookups.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process_table.h"
#include "text/utf8.h"

namespace sonarel {

namespace {

// The walk compares the process and at most its first 31 ancestors with the
// root, which takes at most this many record lookups.
constexpr int maxTreeLookups = 32;

// One record lookup: the parent, or nullopt when the call finds no such
// process or fails; `failed` tells the two apart.
std::optional<pid_t> lookUpParent(ProcessTable& table, pid_t pid, bool* failed = nullptr) {
    KinfoProc record{};
    std::size_t length = sizeof(record);
    const int status = table.processRecord(pid, record, length);
    if (failed) *failed = status != 0;
    if (status != 0 || length == 0) return std::nullopt;
    return record.ppid;
}

}  // namespace

pid_t ProcessLookups::parentPid(pid_t pid) { return lookUpParent(table_, pid).value_or(-1); }

std::string ProcessLookups::executablePath(pid_t pid) {
    char buffer[ProcessTable::pathBufferSize] = {};
    if (table_.processPath(pid, buffer, sizeof(buffer)) <= 0) return "";
    // The zero terminator ends the text, whatever count the call returned.
    return repairUtf8(std::string_view(buffer, strnlen(buffer, sizeof(buffer))));
}

std::string ProcessLookups::bundleIdentifier(pid_t pid) {
    auto identifier = table_.runningApplicationBundleIdentifier(pid);
    if (!identifier) return "";
    return repairUtf8(*identifier);
}

bool ProcessLookups::isInProcessTree(pid_t pid, pid_t root) {
    return processTreeMembership(pid, root) == TreeMembership::inside;
}

TreeMembership ProcessLookups::processTreeMembership(pid_t pid, pid_t root) {
    pid_t current = pid;
    for (int lookup = 1;; ++lookup) {
        if (current == root) return TreeMembership::inside;
        // Never look above the first process.
        if (current < 2) return TreeMembership::outside;
        bool failed = false;
        auto parent = lookUpParent(table_, current, &failed);
        if (failed) return root < 1 ? TreeMembership::outside : TreeMembership::unknown;
        if (!parent || *parent < 0) return TreeMembership::outside;
        if (lookup == maxTreeLookups) return TreeMembership::outside;
        current = *parent;
    }
}

}  // namespace sonarel
