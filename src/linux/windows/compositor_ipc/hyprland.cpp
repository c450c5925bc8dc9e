#include "linux/windows/compositor_ipc/hyprland.h"

#include <sys/stat.h>
#include <unistd.h>

#include "linux/windows/compositor_ipc/json_fields.h"

namespace sonarel::compositor_ipc {

namespace {

bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool isSocket(const std::string& path, bool ownedByUs) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return false;
    return !ownedByUs || status.st_uid == ::geteuid();
}

EventLine judgeHyprlandEvent(std::string_view line) {
    // EVENT>>DATA; the window list changes with these.
    static constexpr std::string_view windowEvents[] = {"openwindow",    "closewindow", "windowtitle",
                                                        "windowtitlev2", "movewindow",  "movewindowv2"};
    const std::string_view event = line.substr(0, line.find(">>"));
    for (auto name : windowEvents) {
        if (event == name) return EventLine::windowsChanged;
    }
    return EventLine::other;
}

}  // namespace

IpcQuery hyprlandClientsQuery() {
    return IpcQuery{"j/clients", [](std::string_view, bool ended) { return ended; },
                    windowsFromHyprlandClients};
}

std::optional<std::vector<WindowEntry>> windowsFromHyprlandClients(std::string_view reply) {
    auto clients = parseJson(reply);
    if (!clients || !clients->is_array()) return std::nullopt;
    return entriesFromWindowObjects(*clients, "class");
}

EventScan scanHyprlandEvents(std::string_view received) { return scanLines(received, judgeHyprlandEvent); }

std::optional<std::string> hyprlandSocketPath(std::string_view signature,
                                              std::optional<std::string> runtimeDir,
                                              const std::string& legacyBase, std::string_view socketName) {
    if (!isPlainName(signature)) return std::nullopt;
    const std::string tail = std::string(signature) + "/" + std::string(socketName);
    if (runtimeDir && !runtimeDir->empty()) {
        std::string current = *runtimeDir + "/hypr/" + tail;
        if (isSocket(current, false)) return current;
    }
    std::string legacy = legacyBase + "/" + tail;
    if (isSocket(legacy, true)) return legacy;
    return std::nullopt;
}

std::unique_ptr<windows::WindowSource> makeHyprlandIpcSource(std::string signature,
                                                             std::optional<std::string> runtimeDir,
                                                             std::shared_ptr<windows::EventLoop> loop) {
    auto requests = [signature, runtimeDir] { return hyprlandSocketPath(signature, runtimeDir); };
    auto events = [signature, runtimeDir] {
        return hyprlandSocketPath(signature, runtimeDir, "/tmp/hypr", ".socket2.sock");
    };
    return std::make_unique<IpcSource>("Hyprland IPC", requests, hyprlandClientsQuery(),
                                       EventSubscription{events, "", scanHyprlandEvents}, std::move(loop));
}

}  // namespace sonarel::compositor_ipc
