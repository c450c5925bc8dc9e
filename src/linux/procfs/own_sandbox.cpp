#include "linux/procfs/own_sandbox.h"

#include <unistd.h>

#include <string_view>

#include "linux/procfs/file.h"
#include "linux/procfs/flatpak_info.h"

namespace sonarel::procfs {
namespace {

// The kernel's first pid namespace always has this inode (PROC_PID_INIT_INO).
constexpr std::string_view firstPidNamespace = "pid:[4026531836]";

}  // namespace

std::optional<std::string> ownSandbox(const std::string& procRoot, const std::string& root) {
    FileHead info = readRegularFileHead(root + ".flatpak-info", 64 * 1024);
    if (info.error == 0) {
        auto appId = appIdFromFlatpakInfo(info.bytes);
        return "the Flatpak sandbox" + (appId ? " of " + *appId : std::string());
    }
    char target[64];
    ssize_t count = ::readlink((procRoot + "/self/ns/pid").c_str(), target, sizeof target);
    if (count > 0 && std::string_view(target, static_cast<std::size_t>(count)) != firstPidNamespace) {
        return "a pid namespace of its own";
    }
    return std::nullopt;
}

}  // namespace sonarel::procfs
