#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonarel::x11 {

// One window property as the server returned it: its type (0 when the
// window lacks the property), its format (8, 16 or 32 bits per item), its
// value bytes, and whether the value goes on beyond them (a read is bounded).
// A value of the wrong type, format or length reads as absent.
struct PropertyView {
    std::uint32_t type = 0;
    std::uint8_t format = 0;
    std::string_view data;
    bool cutShort = false;
};

// The type atoms that text properties may carry.
struct TextTypes {
    std::uint32_t string = 0;  // STRING, Latin-1
    std::uint32_t utf8String = 0;
    std::uint32_t compoundText = 0;
};

// A list of 32-bit items of the given type (windows, atoms, cardinals).
std::optional<std::vector<std::uint32_t>> readItems32(const PropertyView& property, std::uint32_t type);

// Exactly one 32-bit item of the given type.
std::optional<std::uint32_t> readSingle32(const PropertyView& property, std::uint32_t type);

// A text property (_NET_WM_NAME, WM_NAME) in any of the text encodings, as
// valid UTF-8: UTF8_STRING repaired, STRING as UTF-8 where its bytes are
// valid UTF-8 and else Latin-1, COMPOUND_TEXT decoded. Absent for a value of
// another type or format, which the window still has (see `isPresent`).
std::optional<std::string> readText(const PropertyView& property, const TextTypes& types);

// The window has the property, whatever its type and value.
bool isPresent(const PropertyView& property);

// The class part of WM_CLASS ("<instance>\0<class>\0"), read like a STRING
// text property; absent when empty.
std::optional<std::string> readWmClassClass(const PropertyView& property, const TextTypes& types);

}  // namespace sonarel::x11
