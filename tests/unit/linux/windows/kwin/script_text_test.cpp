/*
 * Checks that kwinScript fills its three arguments into the script text as quoted constants.
 */
#include "linux/windows/kwin/script_text.h"

#include <gtest/gtest.h>

namespace sonarel::kwin {
namespace {

TEST(KWinScript, CallsBackTheNameAndPathWithTheSecretGivenAsStringLiterals) {
    std::string script = kwinScript(":1.42", "/org/sonarel/KWinWindows", "00ff");
    EXPECT_NE(script.find(R"(const helper = ":1.42";)"), std::string::npos);
    EXPECT_NE(script.find(R"(const helperPath = "/org/sonarel/KWinWindows";)"), std::string::npos);
    EXPECT_NE(script.find(R"(const secret = "00ff";)"), std::string::npos);
    // No placeholder prefix may be left, so every marker was replaced.
    EXPECT_EQ(script.find("@SONAREL_"), std::string::npos);
    EXPECT_NE(script.find(pushInterface), std::string::npos);

    // Whatever the values hold, they stay inside their literal.
    script = kwinScript("\"; evil(); \"", "/x", "s");
    // The quotes come out as backslash-quote, so evil() remains text within the constant instead
    // of becoming a statement.
    EXPECT_NE(script.find(R"(const helper = "\"; evil(); \"";)"), std::string::npos);
}

}  // namespace
}  // namespace sonarel::kwin
