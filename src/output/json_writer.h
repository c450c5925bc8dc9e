#pragma once

#include <optional>
#include <string>

#include "output/event.h"

namespace sonarel {

// Appends the compact JSON text of `event` to `out`: keys in byte order, the
// quote, the backslash, control characters and every "/" escaped, other text
// as raw UTF-8. Returns false, leaving `out` in an unspecified state, when a
// key or string is not valid UTF-8.
bool appendJson(std::string& out, const EventDict& event);

}  // namespace sonarel
