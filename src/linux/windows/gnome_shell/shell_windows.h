#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/window_list.h"

namespace sonarel::gnome_shell {

// The windows in the reply of our Shell extension: a JSON array of objects
// with `pid`, `title`, `class` (WM class, a native window's app id), `appId`
// (the shell's application id), `type` and `client` ("wayland" or "x11").
// Normal windows and dialogs are kept, in the shell's order; the owner is the
// class, else the app id. nullopt when the text is not such an array; throws
// windows::OverLimit past the bounds of source_limits.h (size, nesting,
// values, windows).
std::optional<std::vector<WindowEntry>> windowsFromShellReply(std::string_view json);

}  // namespace sonarel::gnome_shell
