#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sonarel::macos {

// The innermost application bundle that holds the file at `path`: the
// leading part of the path up to the last folder whose name ends in ".app",
// or nullopt when no folder of the path is one.
// "/Applications/TextEdit.app/Contents/MacOS/TextEdit" gives
// "/Applications/TextEdit.app".
std::optional<std::string> enclosingAppBundlePath(std::string_view path);

}  // namespace sonarel::macos
