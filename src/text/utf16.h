#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sonarel {

// UTF-8 of UTF-16 code units, the whole of them: every surrogate pair becomes
// its one character, every unpaired surrogate U+FFFD, and a U+0000 unit is
// kept as a zero byte.
std::string utf8FromUtf16(std::span<const std::uint16_t> units);

}  // namespace sonarel
