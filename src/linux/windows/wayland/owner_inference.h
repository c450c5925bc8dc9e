#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/process_table.h"

namespace sonarel::wayland {

// The command name of a process (/proc/<pid>/comm); nullopt when unknown.
using CommandNameLookup = std::function<std::optional<std::string>(pid_t pid)>;

// The process that owns the windows of each application id, where the
// compositor tells no pid. A candidate process matches an application id
// when one of the names it is known by equals the id, ignoring ASCII case:
// its desktop application id (the Flatpak id, else the id of its desktop
// scope), the file name of its executable, or its command name. Of the
// matches the topmost is the owner, the one without a matching ancestor.
// An application id that nothing matches, or that matches processes in
// unrelated trees (an application run twice), has no owner in the map: the
// windows could belong to any of them. Those unrelated processes (the
// topmost of each tree) go to `contenders`, when given.
// The lookups stop at `deadline`, when given: a scan cut short could name a
// wrong owner, so the map (and `contenders`) is then empty.
std::map<std::string, pid_t> inferOwners(const std::set<std::string>& appIds,
                                         const std::vector<pid_t>& candidates, ProcessTable& table,
                                         const CommandNameLookup& commandName,
                                         std::optional<std::chrono::steady_clock::time_point> deadline = {},
                                         std::map<std::string, std::vector<pid_t>>* contenders = nullptr);

}  // namespace sonarel::wayland
