#include "linux/windows/gnome_shell/shell_windows.h"

#include <array>
#include <string>

#include "linux/windows/compositor_ipc/json_fields.h"

namespace sonarel::gnome_shell {

namespace {

// The window types of application windows; menus, tooltips, docks and the
// desktop are left out.
bool applicationWindow(const nlohmann::json& window) {
    static constexpr std::array<std::string_view, 3> kept = {"normal", "dialog", "modal-dialog"};
    auto type = compositor_ipc::stringField(window, "type");
    if (!type) return false;
    for (std::string_view name : kept) {
        if (*type == name) return true;
    }
    return false;
}

std::optional<std::string> ownerOf(const nlohmann::json& window) {
    for (const char* key : {"class", "appId"}) {
        auto value = compositor_ipc::stringField(window, key);
        if (value && !value->empty()) return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<WindowEntry>> windowsFromShellReply(std::string_view json) {
    return compositor_ipc::windowsFromScriptArray(json, applicationWindow, ownerOf);
}

}  // namespace sonarel::gnome_shell
