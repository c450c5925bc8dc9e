#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linux/windows/source_limits.h"
#include "platform/window_list.h"

namespace sonarel::compositor_ipc {

// The JSON document in `text`, invalid UTF-8 repaired first; nullopt when it
// is not JSON. Throws windows::OverLimit, before building anything, when the
// text nests deeper than maxJsonDepth or holds more than maxJsonValues
// values.
std::optional<nlohmann::json> parseJson(std::string_view text);

// What a parser throws when a reply lists more than maxWindowsPerSource windows.
windows::OverLimit tooManyWindows();

// The string value of `key` in `object`; nullopt when missing or not a string.
std::optional<std::string> stringField(const nlohmann::json& object, const char* key);

// The value of `key` in `object` as a process id: an integer from 1 to the
// largest 32-bit pid; nullopt otherwise.
std::optional<std::int64_t> pidField(const nlohmann::json& object, const char* key);

// One toplevel entry per object of `windows` (other values are passed over):
// title from "title", exact pid from "pid", owner from `ownerKey`. Throws
// tooManyWindows() past maxWindowsPerSource entries.
std::vector<WindowEntry> entriesFromWindowObjects(const nlohmann::json& windows, const char* ownerKey);

using WindowFilter = bool (*)(const nlohmann::json& window);
using WindowOwner = std::optional<std::string> (*)(const nlohmann::json& window);

// The windows of a JSON array sent by a desktop's own script (GNOME Shell's
// extension, KWin's script), in its order: one toplevel entry per object that
// `keep` accepts, title from "title", exact pid from "pid", owner from
// `owner`. nullopt when the text is not a JSON array. Throws
// windows::OverLimit for text over maxIpcReplyBytes, past the parse limits,
// or past maxWindowsPerSource entries.
std::optional<std::vector<WindowEntry>> windowsFromScriptArray(std::string_view json, WindowFilter keep,
                                                               WindowOwner owner);

}  // namespace sonarel::compositor_ipc
