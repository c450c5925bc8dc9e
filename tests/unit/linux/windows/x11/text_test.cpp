#include "linux/windows/x11/text.h"

#include <gtest/gtest.h>

#include <string>

namespace sonarel::x11 {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

struct CompoundCase {
    const char* name;
    std::string input;
    std::string expected;
};
void PrintTo(const CompoundCase& c, std::ostream* os) { *os << c.name; }

class CompoundText : public ::testing::TestWithParam<CompoundCase> {};

TEST_P(CompoundText, GivesValidUtf8) {
    const std::string out = compoundTextToUtf8(GetParam().input);
    EXPECT_EQ(out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompoundText,
    ::testing::Values(CompoundCase{"utf8_segment", "Call \x1B%G\xE2\x80\x94 \xC3\xA9\x1B%@ end",
                                   "Call \xE2\x80\x94 \xC3\xA9 end"},
                      CompoundCase{"utf8_segment_to_the_end", "\x1B%Gq\xC3\xA9", "q\xC3\xA9"},
                      CompoundCase{"utf8_segment_repaired", "\x1B%Ga\xC3z\x1B%@", "a" + fffd + "z"},
                      CompoundCase{"explicit_designations", "\x1B(Bab\x1B-A\xE9", "ab\xC3\xA9"},
                      CompoundCase{"extended_segment_utf8",
                                   std::string("\x1B%/1\x80\x88utf-8\x02\xC3\xA9") + "x", "\xC3\xA9x"},
                      CompoundCase{"extended_segment_latin1", "\x1B%/1\x80\x8Biso8859-1\x02\xE9", "\xC3\xA9"},
                      CompoundCase{"extended_segment_other",
                                   std::string("\x1B%/2\x80\x88koi8-r\x02\xC1") + "x", fffd + "x"},
                      CompoundCase{"other_right_half_one_mark_per_run", "\x1B-B\xB1\xB2 ok\x1B-A\xE9",
                                   fffd + " ok\xC3\xA9"},
                      CompoundCase{"multibyte_left_half", "a\x1B$(B\x30\x21\x30\x22\x1B(Bb",
                                   "a" + fffd + "b"},
                      CompoundCase{"controls_dropped",
                                   "a\x01\tb\x9B"
                                   "1]c",
                                   "a\tbc"},
                      CompoundCase{"truncated_escape", "ab\x1B", "ab"},
                      CompoundCase{"truncated_extended_segment", "ab\x1B%/1\x80", "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WithoutCutSequence, DropsOnlyACharacterTheEndCuts) {
    EXPECT_EQ(withoutCutSequence(""), "");
    EXPECT_EQ(withoutCutSequence("abc"), "abc");
    EXPECT_EQ(withoutCutSequence("ab\xC3"), "ab");
    EXPECT_EQ(withoutCutSequence("ab\xE2\x80"), "ab");
    EXPECT_EQ(withoutCutSequence("ab\xF0\x9F\x93"), "ab");
    EXPECT_EQ(withoutCutSequence("ab\xF0\x9F\x93\x9E"), "ab\xF0\x9F\x93\x9E");
    EXPECT_EQ(withoutCutSequence("\x80\x80\x80\x80"), "\x80\x80\x80\x80");
    EXPECT_EQ(withoutCutSequence("ab\xFF"), "ab\xFF");
}

TEST(Latin1ToUtf8, EveryByteIsTheCodePointOfItsValue) {
    EXPECT_EQ(latin1ToUtf8("Caf\xE9"), "Caf\xC3\xA9");
    EXPECT_EQ(latin1ToUtf8(std::string("\x00\x7F\x80\xFF", 4)), std::string("\x00\x7F\xC2\x80\xC3\xBF", 6));
}

}  // namespace
}  // namespace sonarel::x11
