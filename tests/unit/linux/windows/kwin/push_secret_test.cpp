/*
 * Checks the two halves of the push secret: randomToken must give well-formed tokens that do not
 * repeat, and sameSecret must accept nothing but the identical string.
 */
#include "linux/windows/kwin/push_secret.h"

#include <gtest/gtest.h>

#include <set>

namespace sonarel::kwin {
namespace {

TEST(PushSecret, TokensAre128FreshBitsInHex) {
    std::set<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        auto token = randomToken();
        ASSERT_TRUE(token);
        EXPECT_EQ(token->size(), 32u);
        EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos) << *token;
        seen.insert(*token);
    }
    // The set drops duplicates, so four entries mean no token came twice.
    EXPECT_EQ(seen.size(), 4u);
}

TEST(PushSecret, OnlyTheWholeSecretMatches) {
    const std::string secret = "0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(sameSecret(secret, secret));
    struct Case {
        const char* what;
        std::string given;
    };
    for (const Case& wrong : {
             // Each case breaks one shortcut, such as comparing only a prefix or ignoring case.
             // The NUL replaces the digit at index 16; the literal is split there so that the
             // digits after it are not read as part of an octal escape, and the explicit 32 keeps
             // the bytes behind it.
             Case{"empty", ""},
             Case{"a prefix", secret.substr(0, 31)},
             Case{"longer", secret + "0"},
             Case{"last digit", "0123456789abcdef0123456789abcdee"},
             Case{"first digit", "1123456789abcdef0123456789abcdef"},
             Case{"upper case", "0123456789ABCDEF0123456789ABCDEF"},
             Case{"a NUL inside", std::string("0123456789abcdef\0"
                                              "123456789abcdef",
                                              32)},
         }) {
        EXPECT_FALSE(sameSecret(wrong.given, secret)) << wrong.what;
    }
    // No secret (the kernel gave no random bits) matches nothing at all.
    EXPECT_FALSE(sameSecret("", "x"));
}

}  // namespace
}  // namespace sonarel::kwin
