#include "text/utf16.h"

#include <gtest/gtest.h>

#include <vector>

#include "text/utf8.h"

namespace sonarel {
namespace {

struct Utf16Case {
    const char* name;
    std::vector<std::uint16_t> units;
    std::string expected;
};
void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.name; }

class Utf8FromUtf16 : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf8FromUtf16, ConvertsEveryUnitToValidUtf8) {
    const auto& c = GetParam();
    const std::string text = utf8FromUtf16(c.units);
    EXPECT_EQ(text, c.expected);
    EXPECT_TRUE(isValidUtf8(text));
}

const std::string fffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8FromUtf16,
    ::testing::Values(Utf16Case{"empty", {}, ""}, Utf16Case{"ascii", {'Z', 'o', 'o', 'm'}, "Zoom"},
                      Utf16Case{"two_and_three_bytes", {0x00E9, 0x2014}, "\xC3\xA9\xE2\x80\x94"},
                      Utf16Case{"surrogate_pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
                      Utf16Case{"embedded_zero_kept", {'a', 0x0000, 'b'}, std::string("a\0b", 3)},
                      Utf16Case{"lone_high_at_end", {'a', 0xD83D}, "a" + fffd},
                      Utf16Case{"lone_high_before_other", {0xD83D, 'x'}, fffd + "x"},
                      Utf16Case{"lone_low", {0xDE00, 'x'}, fffd + "x"},
                      Utf16Case{"two_highs_then_low", {0xD83D, 0xD83D, 0xDE00}, fffd + "\xF0\x9F\x98\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonarel
