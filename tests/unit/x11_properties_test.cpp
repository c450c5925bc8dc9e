#include "platform/x11_properties.h"

#include <gtest/gtest.h>

#include "platform/x11_text.h"

namespace sonarel {
namespace {

constexpr std::uint32_t stringAtom = 31, utf8Atom = 300, compoundAtom = 301, cardinalAtom = 6,
                        windowAtom = 33;
const TextTypes types{stringAtom, utf8Atom, compoundAtom};
const std::string fffd = "\xEF\xBF\xBD";

struct TextCase {
    const char* name;
    PropertyView property;
    std::optional<std::string> expected;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class ReadText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ReadText, DecodesEachEncodingAndRejectsOthers) {
    EXPECT_EQ(readText(GetParam().property, types), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadText,
    ::testing::Values(
        TextCase{"absent", {0, 0, ""}, std::nullopt},
        TextCase{"empty_string_is_present", {stringAtom, 8, ""}, ""},
        TextCase{"latin1", {stringAtom, 8, "Caf\xE9 \xBFQu\xE9?"}, "Caf\xC3\xA9 \xC2\xBFQu\xC3\xA9?"},
        TextCase{"utf8", {utf8Atom, 8, "Caf\xC3\xA9"}, "Caf\xC3\xA9"},
        TextCase{"utf8_repaired", {utf8Atom, 8, "a\xFFz"}, "a" + fffd + "z"},
        TextCase{"compound_ascii_and_latin1", {compoundAtom, 8, "Caf\xE9"}, "Caf\xC3\xA9"},
        TextCase{"wrong_format", {stringAtom, 32, "abcd"}, std::nullopt},
        TextCase{"wrong_type", {cardinalAtom, 8, "abcd"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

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

TEST(ReadUtf8Text, AcceptsOnlyUtf8Strings) {
    EXPECT_EQ(readUtf8Text({utf8Atom, 8, ""}, types), "");
    EXPECT_EQ(readUtf8Text({utf8Atom, 8, "x\xC0"}, types), "x" + fffd);
    EXPECT_EQ(readUtf8Text({stringAtom, 8, "x"}, types), std::nullopt);
    EXPECT_EQ(readUtf8Text({utf8Atom, 16, "xy"}, types), std::nullopt);
}

TEST(ReadWmClassClass, TakesTheSecondString) {
    using namespace std::string_literals;
    EXPECT_EQ(readWmClassClass({stringAtom, 8, "zoom\0Zoom\0"s}, types), "Zoom");
    EXPECT_EQ(readWmClassClass({stringAtom, 8, "zoom\0Zoom"s}, types), "Zoom");
    EXPECT_EQ(readWmClassClass({stringAtom, 8, "x\0Caf\xE9\0"s}, types), "Caf\xC3\xA9");
    EXPECT_EQ(readWmClassClass({stringAtom, 8, "zoom"s}, types), std::nullopt);
    EXPECT_EQ(readWmClassClass({stringAtom, 8, "zoom\0\0"s}, types), std::nullopt);
    EXPECT_EQ(readWmClassClass({utf8Atom, 8, "zoom\0Zoom\0"s}, types), std::nullopt);
}

TEST(ReadItems32, ChecksTypeFormatAndLength) {
    const std::uint32_t raw[] = {7, 9};
    const std::string_view bytes(reinterpret_cast<const char*>(raw), sizeof raw);
    EXPECT_EQ(readItems32({windowAtom, 32, bytes}, windowAtom), (std::vector<std::uint32_t>{7, 9}));
    EXPECT_EQ(readItems32({windowAtom, 32, ""}, windowAtom), std::vector<std::uint32_t>{});
    EXPECT_EQ(readItems32({cardinalAtom, 32, bytes}, windowAtom), std::nullopt);
    EXPECT_EQ(readItems32({windowAtom, 8, bytes}, windowAtom), std::nullopt);
    EXPECT_EQ(readItems32({windowAtom, 32, bytes.substr(0, 6)}, windowAtom), std::nullopt);
    EXPECT_EQ(readItems32({0, 0, ""}, 0), std::nullopt);

    EXPECT_EQ(readSingle32({cardinalAtom, 32, bytes.substr(0, 4)}, cardinalAtom), 7u);
    EXPECT_EQ(readSingle32({cardinalAtom, 32, bytes}, cardinalAtom), std::nullopt);
    EXPECT_EQ(readSingle32({cardinalAtom, 32, ""}, cardinalAtom), std::nullopt);
}

}  // namespace
}  // namespace sonarel
