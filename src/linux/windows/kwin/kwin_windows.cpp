#include "linux/windows/kwin/kwin_windows.h"

#include <string>

#include "linux/windows/compositor_ipc/json_fields.h"

namespace sonarel::kwin {

namespace {

bool flag(const nlohmann::json& window, const char* key) {
    auto value = window.find(key);
    return value != window.end() && value->is_boolean() && value->get<bool>();
}

// Normal windows and dialogs, none that KWin marks special.
bool applicationWindow(const nlohmann::json& window) {
    if (flag(window, "special")) return false;
    return flag(window, "normal") || flag(window, "dialog");
}

std::optional<std::string> ownerOf(const nlohmann::json& window) {
    auto owner = compositor_ipc::stringField(window, "class");
    if (owner && owner->empty()) return std::nullopt;
    return owner;
}

}  // namespace

std::optional<std::vector<WindowEntry>> windowsFromKWinPush(std::string_view json) {
    return compositor_ipc::windowsFromScriptArray(json, applicationWindow, ownerOf);
}

}  // namespace sonarel::kwin
