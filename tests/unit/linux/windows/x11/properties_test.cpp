#include "linux/windows/x11/properties.h"

#include <gtest/gtest.h>

namespace sonarel::x11 {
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
        TextCase{"string_holding_utf8",
                 {stringAtom, 8, "R\xC3\xA9union \xE2\x80\x94 \xC3\xA9quipe"},
                 "R\xC3\xA9union \xE2\x80\x94 \xC3\xA9quipe"},
        TextCase{"string_not_utf8_at_its_end_is_latin1", {stringAtom, 8, "CAF\xC3"}, "CAF\xC3\x83"},
        TextCase{
            "string_cut_inside_a_utf8_character", {stringAtom, 8, "caf\xC3\xA9 \xC3", true}, "caf\xC3\xA9 "},
        TextCase{
            "cut_string_otherwise_latin1", {stringAtom, 8, "caf\xE9 \xC3", true}, "caf\xC3\xA9 \xC3\x83"},
        TextCase{"utf8", {utf8Atom, 8, "Caf\xC3\xA9"}, "Caf\xC3\xA9"},
        TextCase{"utf8_repaired", {utf8Atom, 8, "a\xFFz"}, "a" + fffd + "z"},
        TextCase{"utf8_cut_inside_a_character", {utf8Atom, 8, "a\xFFz\xF0\x9F\x93", true}, "a" + fffd + "z"},
        TextCase{"compound_ascii_and_latin1", {compoundAtom, 8, "Caf\xE9"}, "Caf\xC3\xA9"},
        TextCase{"wrong_format", {stringAtom, 32, "abcd"}, std::nullopt},
        TextCase{"other_type", {cardinalAtom, 8, "abcd"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IsPresent, AnyTypeOrValue) {
    EXPECT_FALSE(isPresent({0, 0, ""}));
    EXPECT_TRUE(isPresent({stringAtom, 8, ""}));
    EXPECT_TRUE(isPresent({cardinalAtom, 32, "abcd"}));
}

TEST(ReadWmClassClass, TakesTheSecondStringAsUtf8OrLatin1) {
    using namespace std::string_literals;
    EXPECT_EQ(readWmClassClass({stringAtom, 8, "zoom\0Zoom\0"s}, types), "Zoom");
    EXPECT_EQ(readWmClassClass({stringAtom, 8, "zoom\0Zoom"s}, types), "Zoom");
    EXPECT_EQ(readWmClassClass({stringAtom, 8, "x\0Caf\xE9\0"s}, types), "Caf\xC3\xA9");
    EXPECT_EQ(readWmClassClass({stringAtom, 8, "x\0R\xC3\xA9union\0"s}, types), "R\xC3\xA9union");
    EXPECT_EQ(readWmClassClass({stringAtom, 8, "x\0Caf\xC3"s, true}, types), "Caf");
    EXPECT_EQ(readWmClassClass({stringAtom, 8, "x\0Caf\xC3\0"s, true}, types), "Caf\xC3\x83");
    EXPECT_EQ(readWmClassClass({stringAtom, 8, "zoom"s}, types), std::nullopt);
    EXPECT_EQ(readWmClassClass({stringAtom, 8, "zoom\0\0"s}, types), std::nullopt);
    // A read that ends inside the class's first character leaves no class.
    EXPECT_EQ(readWmClassClass({stringAtom, 8, "zoom\0\xC3"s, true}, types), std::nullopt);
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
}  // namespace sonarel::x11
