#pragma once

#include <string>

namespace sonarel::kwin {

// Writes `text` to a new file in `folder` that only the folder's owner can
// read (created new, never through a link, mode 0600, handed to the
// folder's owner): KWin runs as that user, also where a helper run by root
// loads the script. Its path, or "" on failure.
std::string writeScriptFile(const std::string& folder, const std::string& text);

}  // namespace sonarel::kwin
