#include "linux/kwin/kwin_windows.h"

#include <string>

#include "linux/compositor_ipc/json_fields.h"
#include "linux/windows/toplevel_entry.h"

namespace sonarel::kwin {

namespace {

bool flag(const nlohmann::json& window, const char* key) {
    auto value = window.find(key);
    return value != window.end() && value->is_boolean() && value->get<bool>();
}

std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::vector<WindowEntry>> windowsFromKWinPush(std::string_view json) {
    if (json.size() > windows::maxIpcReplyBytes)
        throw windows::OverLimit("reply over " + std::to_string(windows::maxIpcReplyBytes) + " bytes");
    auto document = compositor_ipc::parseJson(json);
    if (!document || !document->is_array()) return std::nullopt;
    std::vector<WindowEntry> windows;
    for (const auto& window : *document) {
        if (windows.size() == windows::maxWindowsPerSource) throw compositor_ipc::tooManyWindows();
        if (!window.is_object() || flag(window, "special")) continue;
        if (!flag(window, "normal") && !flag(window, "dialog")) continue;
        windows.push_back(windows::toplevelEntry(compositor_ipc::stringField(window, "title"),
                                                 compositor_ipc::pidField(window, "pid"),
                                                 nonEmpty(compositor_ipc::stringField(window, "class"))));
    }
    return windows;
}

}  // namespace sonarel::kwin
