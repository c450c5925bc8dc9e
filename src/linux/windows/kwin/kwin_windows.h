#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/window_list.h"

namespace sonarel::kwin {

// The windows in one push of our KWin script: a JSON array of objects with
// `pid`, `title`, `class` (resource class) and the flags `normal`, `dialog`,
// `special`. Normal windows and dialogs are kept, special ones (panels,
// desktops, notifications) passed over, in the script's order. nullopt when
// it is not such an array; throws windows::OverLimit past the bounds of
// source_limits.h (size, nesting, values, windows).
std::optional<std::vector<WindowEntry>> windowsFromKWinPush(std::string_view json);

}  // namespace sonarel::kwin
