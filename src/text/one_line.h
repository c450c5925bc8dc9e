#pragma once

#include <string>
#include <string_view>

namespace sonarel {

// `text` made safe to show as one line of a terminal or a log: every
// character that would end the line or steer the terminal is written out as
// an escape, and the rest is kept byte for byte.
//
// - Line feed, carriage return and tab become \n, \r and \t; the other C0
//   controls and DEL become \xNN (two lower-case hex digits).
// - The C1 controls (U+0080 to U+009F; some terminals take U+009B as the
//   start of a control sequence, and U+0085 is a line break) and the line
//   and paragraph separators U+2028 and U+2029 become \u00NN, \u2028 and
//   \u2029.
// - Each byte that is not part of well-formed UTF-8 becomes \xNN, so nothing
//   reaches the reader that a terminal could decode as a control.
// - Everything else, the backslash included, is kept as it is: the result is
//   meant to be read, not parsed back.
std::string oneLine(std::string_view text);

}  // namespace sonarel
