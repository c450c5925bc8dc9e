#pragma once

#include <cstdarg>
#include <string>

#include "linux/windows/window_source.h"

namespace sonarel::wayland {

// Sends libwayland-client's own messages (a compositor's protocol error, a
// connection it could not read) to `sink`, "libwayland: " before each,
// instead of to standard error as they are. The library keeps one handler
// for the whole process, without a context of the caller's: the sink is
// therefore process-wide too. Call it before the first connection; a later
// call replaces the sink, and an empty sink drops the messages.
//
// WAYLAND_DEBUG's protocol trace does not pass through the handler: a user
// who sets it gets the library's trace on standard error as it is.
void routeLibraryLog(windows::Diagnostic sink);

// The text of one message of the library: formatted, without the line feed
// the library ends it with.
std::string libraryLogMessage(const char* format, std::va_list args);

}  // namespace sonarel::wayland
