#include "linux/windows/wayland/owner_inference.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace sonarel::wayland {

namespace {

// As far as the process lookups follow a chain of parents.
constexpr int ancestryLimit = 32;

std::string lowered(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower;
}

std::optional<std::string> executableName(ProcessTable& table, pid_t pid) {
    std::array<char, ProcessTable::pathBufferSize> path{};
    if (table.processPath(pid, path.data(), path.size()) <= 0) return std::nullopt;
    std::string_view full(path.data());
    return std::string(full.substr(full.rfind('/') + 1));
}

std::vector<std::string> namesOf(ProcessTable& table, const CommandNameLookup& commandName, pid_t pid) {
    std::vector<std::string> names;
    for (auto name :
         {table.runningApplicationBundleIdentifier(pid), executableName(table, pid), commandName(pid)}) {
        if (name && !name->empty()) names.push_back(lowered(*name));
    }
    return names;
}

std::optional<pid_t> parentOf(ProcessTable& table, pid_t pid) {
    KinfoProc record;
    std::size_t length = sizeof(record);
    if (table.processRecord(pid, record, length) != 0 || length == 0) return std::nullopt;
    return record.ppid;
}

bool hasAncestorIn(ProcessTable& table, pid_t pid, const std::set<pid_t>& matches) {
    for (int step = 0; step < ancestryLimit; ++step) {
        auto parent = parentOf(table, pid);
        if (!parent || *parent <= 0 || *parent == pid) return false;
        if (matches.count(*parent)) return true;
        pid = *parent;
    }
    return false;
}

}  // namespace

std::map<std::string, pid_t> inferOwners(const std::set<std::string>& appIds,
                                         const std::vector<pid_t>& candidates, ProcessTable& table,
                                         const CommandNameLookup& commandName,
                                         std::optional<std::chrono::steady_clock::time_point> deadline,
                                         std::map<std::string, std::vector<pid_t>>* contenders) {
    const auto overdue = [&deadline, contenders] {
        if (!deadline || std::chrono::steady_clock::now() < *deadline) return false;
        if (contenders) contenders->clear();
        return true;
    };
    std::map<std::string, std::vector<std::string>> idsByLowered;
    for (const std::string& id : appIds) idsByLowered[lowered(id)].push_back(id);

    std::map<std::string, std::set<pid_t>> matchesByLowered;
    if (!idsByLowered.empty()) {
        for (pid_t pid : candidates) {
            if (overdue()) return {};
            for (const std::string& name : namesOf(table, commandName, pid)) {
                if (idsByLowered.count(name)) matchesByLowered[name].insert(pid);
            }
        }
    }

    std::map<std::string, pid_t> owners;
    for (const auto& [lower, matches] : matchesByLowered) {
        std::vector<pid_t> topmost;
        for (pid_t pid : matches) {
            if (overdue()) return {};
            if (!hasAncestorIn(table, pid, matches)) topmost.push_back(pid);
        }
        for (const std::string& id : idsByLowered[lower]) {
            if (topmost.size() == 1) {
                owners[id] = topmost.front();
            } else if (contenders && topmost.size() > 1) {
                (*contenders)[id] = topmost;
            }
        }
    }
    return owners;
}

}  // namespace sonarel::wayland
