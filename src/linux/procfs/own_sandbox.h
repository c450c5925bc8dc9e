#pragma once

#include <optional>
#include <string>

namespace sonarel::procfs {

// What keeps this process from seeing the whole machine: a Flatpak sandbox
// (/.flatpak-info in its root), or a pid namespace other than the first one
// (a bubblewrap or `unshare --pid` sandbox). nullopt when neither.
std::optional<std::string> ownSandbox(const std::string& procRoot = "/proc", const std::string& root = "/");

}  // namespace sonarel::procfs
