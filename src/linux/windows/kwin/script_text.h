#pragma once

#include <string>
#include <string_view>

namespace sonarel::kwin {

// The interface and method our KWin script calls back.
inline constexpr const char* pushInterface = "org.sonarel.KWinWindows1";
inline constexpr const char* pushMethod = "Push";

// Our KWin script (desktop/kwin/sonarel-windows.js, built into the helper),
// calling back the connection `busName` at `objectPath`, each push carrying
// `secret`.
std::string kwinScript(std::string_view busName, std::string_view objectPath, std::string_view secret);

}  // namespace sonarel::kwin
