#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "linux/windows/source_limits.h"
#include "platform/window_list.h"

namespace sonarel::fuzz {

// What a window list parsed from a compositor's reply must hold: normal
// windows, valid UTF-8 text, pids a process can have.
inline void checkEntries(const std::optional<std::vector<WindowEntry>>& entries) {
    if (!entries) return;
    for (const WindowEntry& entry : *entries) {
        FUZZ_CHECK(entry.layer == 0);
        FUZZ_CHECK(entry.hasName == entry.name.has_value());
        if (entry.name) checkText(*entry.name);
        if (entry.ownerName) checkText(*entry.ownerName);
        if (entry.ownerPid) {
            FUZZ_CHECK(*entry.ownerPid >= 1 && *entry.ownerPid <= std::numeric_limits<std::int32_t>::max());
        }
    }
}

// Parses `text` with `parse` and checks the entries. A parse may refuse the
// text as over a bound of source_limits.h; every bound takes more than
// maxJsonDepth opening brackets to pass.
template <class Parse>
void checkParse(std::string_view text, Parse parse) {
    try {
        checkEntries(parse(text));
    } catch (const windows::OverLimit&) {
        const auto brackets =
            std::count_if(text.begin(), text.end(), [](char c) { return c == '{' || c == '['; });
        FUZZ_CHECK(static_cast<std::size_t>(brackets) > windows::maxJsonDepth);
    }
}

}  // namespace sonarel::fuzz
