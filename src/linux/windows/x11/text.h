#pragma once

#include <string>
#include <string_view>

namespace sonarel::x11 {

// ISO 8859-1 bytes as UTF-8 (every byte is a code point of the same value).
std::string latin1ToUtf8(std::string_view bytes);

// Text that the X conventions declare Latin-1 (STRING, WM_CLASS) but that
// clients write as UTF-8 in practice: UTF-8 when the bytes are valid UTF-8,
// else Latin-1. `cutShort` says the value goes on beyond these bytes; a
// character cut at their end is then left out instead of making the rest
// read as Latin-1.
std::string utf8OrLatin1ToUtf8(std::string_view bytes, bool cutShort);

// The bytes without a last UTF-8 sequence that their end cuts short.
std::string_view withoutCutSequence(std::string_view bytes);

// X11 compound text (ISO 2022: ASCII and the Latin-1 right half by default,
// with their designations, UTF-8 segments "ESC % G" ... "ESC % @", and
// extended segments named "iso8859-1" or "utf-8") as valid UTF-8. Text in
// any other character set becomes one U+FFFD per run.
std::string compoundTextToUtf8(std::string_view bytes);

}  // namespace sonarel::x11
