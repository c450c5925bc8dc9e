#include "text/one_line.h"

#include <gtest/gtest.h>

#include <string>

namespace sonarel {
namespace {

struct OneLineCase {
    const char* name;
    std::string input;
    std::string expected;
};
void PrintTo(const OneLineCase& c, std::ostream* os) { *os << c.name; }

class OneLine : public ::testing::TestWithParam<OneLineCase> {};

TEST_P(OneLine, EscapesWhatWouldBreakTheLineOrSteerTheTerminal) {
    const auto& c = GetParam();
    const std::string shown = oneLine(c.input);
    EXPECT_EQ(shown, c.expected);
    for (char byte : shown) {
        const auto value = static_cast<unsigned char>(byte);
        EXPECT_FALSE(value < 0x20 || value == 0x7F) << "control byte " << int(value) << " left in " << shown;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, OneLine,
    ::testing::Values(
        OneLineCase{"plain", "ignoring unknown argument --fast", "ignoring unknown argument --fast"},
        OneLineCase{"empty", "", ""},
        OneLineCase{"line_feed", "--x\n[Other] forged", "--x\\n[Other] forged"},
        OneLineCase{"carriage_return", "--x\r[Sonarel] forged", "--x\\r[Sonarel] forged"},
        OneLineCase{"crlf", "a\r\nb", "a\\r\\nb"},
        OneLineCase{"escape_sequence", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        OneLineCase{"tab", "a\tb", "a\\tb"},
        OneLineCase{"nul", std::string("a\0b", 3), "a\\x00b"},
        OneLineCase{"bell_and_backspace", "\a\b", "\\x07\\x08"},
        OneLineCase{"unit_separator", "\x1f", "\\x1f"},
        OneLineCase{"delete", "a\x7f", "a\\x7f"},
        OneLineCase{"backslash_kept", "C:\\path\\n", "C:\\path\\n"},
        OneLineCase{"valid_utf8_kept", "Weekly sync \xE2\x80\x94 caf\xC3\xA9 \xF0\x9F\x98\x80",
                    "Weekly sync \xE2\x80\x94 caf\xC3\xA9 \xF0\x9F\x98\x80"},
        OneLineCase{"replacement_character_kept", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        OneLineCase{"latin1_after_c1_kept", "\xC2\xA0\xC3\xBF", "\xC2\xA0\xC3\xBF"},
        OneLineCase{"c1_csi", "\xC2\x9B" "31m", "\\u009b31m"},
        OneLineCase{"c1_next_line", "a\xC2\x85" "b", "a\\u0085b"},
        OneLineCase{"c1_first_and_last", "\xC2\x80\xC2\x9F", "\\u0080\\u009f"},
        OneLineCase{"line_separator", "a\xE2\x80\xA8" "b", "a\\u2028b"},
        OneLineCase{"paragraph_separator", "a\xE2\x80\xA9" "b", "a\\u2029b"},
        OneLineCase{"raw_c1_byte", "a\x9b" "31m", "a\\x9b31m"},
        OneLineCase{"latin1_byte", "caf\xE9", "caf\\xe9"},
        OneLineCase{"truncated_sequence", "\xE2\x82", "\\xe2\\x82"},
        OneLineCase{"overlong_line_feed", "\xC0\x8A", "\\xc0\\x8a"},
        OneLineCase{"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace sonarel
