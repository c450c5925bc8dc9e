#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/window_list.h"

namespace sonarel::kwin {

// The windows in one push of our KWin script: a JSON array of objects with
// `pid`, `title`, `class` (resource class) and the flags `normal`, `dialog`,
// `special`. Normal windows and dialogs are kept, special ones (panels,
// desktops, notifications) passed over, in the script's order, at most
// dbus::windowListCap. nullopt when the text is longer than
// dbus::windowListJsonLimit or not such an array.
std::optional<std::vector<WindowEntry>> windowsFromKWinPush(std::string_view json);

}  // namespace sonarel::kwin
