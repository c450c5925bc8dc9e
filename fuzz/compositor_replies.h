#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "fuzz_check.h"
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

}  // namespace sonarel::fuzz
