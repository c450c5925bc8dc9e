/*
 * Checks how message sizes are read from the fixed header, and which bytes a framer lets through
 * before it refuses a stream. The streams are an authentication line followed by messages from
 * busMessage(), some declaring far more than they carry. feed() gives each to a new framer in
 * pieces of a chosen size and stops at the first verdict other than open, so a case compares both
 * the verdict and the exact bytes passed.
 */
#include "linux/dbus/bus_stream_framer.h"

#include <gtest/gtest.h>

#include <string>

#include "linux/dbus/bus_message_bytes.h"
#include "linux/windows/source_limits.h"

namespace sonarel::dbus {
namespace {

using Verdict = BusStreamFramer::Verdict;

// The text expected of why() below spells this number out, so the two change together.
constexpr std::size_t bound = 4096;

struct Fed {
    Verdict verdict;
    std::string passed;
};

// `stream` fed to a framer in pieces of `piece` bytes.
Fed feed(const std::string& stream, std::size_t piece) {
    BusStreamFramer framer(bound);
    Fed fed{Verdict::open, {}};
    // The last piece may be shorter, as substr stops at the end. A piece of 0 would never advance.
    for (std::size_t at = 0; at < stream.size() && fed.verdict == Verdict::open; at += piece)
        fed.verdict = framer.take(std::string_view(stream).substr(at, piece), fed.passed);
    return fed;
}

TEST(DeclaredMessageSize, HeaderFieldsPaddedToEightThenTheBodyInEitherByteOrder) {
    EXPECT_EQ(declaredMessageSize(busMessage(0, 0)), 16u);
    // 16 bytes of fixed header and 1 of fields make 17, padded to 24.
    EXPECT_EQ(declaredMessageSize(busMessage(1, 0)), 24u);
    // 16 + 8 is already a multiple of eight, and the body's 5 bytes get no padding after them.
    EXPECT_EQ(declaredMessageSize(busMessage(8, 5)), 29u);
    // Every byte of the two lengths differs, so a wrong byte order would show. Only the 16 header
    // bytes are built.
    EXPECT_EQ(declaredMessageSize(busMessage(0x01020304, 0x0a0b0c0d, false, 0)),
              (16u + 0x01020304u + 7) / 8 * 8 + 0x0a0b0c0du);
    // The total is 8589934607, which would wrap in 32 bits.
    EXPECT_EQ(declaredMessageSize(busMessage(0xffffffff, 0xffffffff, true, 0)),
              (16ull + 0xffffffffull + 7) / 8 * 8 + 0xffffffffull);
    // One byte short of the fixed header, the size cannot be told yet.
    EXPECT_EQ(declaredMessageSize(busMessage(0, 0).substr(0, 15)), std::nullopt);
    std::string wrongOrder = busMessage(0, 0), wrongVersion = busMessage(0, 0);
    wrongOrder[0] = 'x';
    wrongVersion[3] = 2;
    EXPECT_EQ(declaredMessageSize(wrongOrder), std::nullopt);
    EXPECT_EQ(declaredMessageSize(wrongVersion), std::nullopt);
}

// Whatever pieces the stream comes in, the same bytes pass and the same
// verdict is given: everything up to the first message that breaks a rule.
TEST(BusStreamFramer, PassesTheStreamUpToTheFirstBrokenRuleInAnyPieces) {
    // The last message is exactly at the bound: 16 + 3 is padded to 24, and the body brings it to
    // 4096. It is also big-endian after little-endian ones, so the order is read for each message.
    const std::string good =
        busOkLine + busMessage(40, 100) + busMessage(0, 0) + busMessage(3, bound - 24, false);
    std::string notAMessage = busMessage(8, 8);
    notAMessage[0] = 'X';
    // A message one byte over has 16 + 4081 = 4097 bytes; the 32 passed before it are 16 + 8 of
    // header and 8 of body. The 42 bytes of the rejected case are its first four lines, 19 + 6 + 7
    // + 10, so the fifth is refused. Lines and headers not yet whole pass nothing.
    const struct {
        const char* what;
        std::string stream;
        Verdict verdict;
        std::size_t passed;  // bytes from the start of the stream
    } cases[] = {
        {"auth line and messages, one exactly at the bound", good, Verdict::open, good.size()},
        {"a message one byte over", busOkLine + busMessage(8, 8) + busMessage(0, bound - 15) + "more",
         Verdict::overBound, busOkLine.size() + 32},
        {"header fields alone over", busOkLine + busMessage(bound, 0, true, 0), Verdict::overBound,
         busOkLine.size()},
        {"a size past 32 bits", busOkLine + busMessage(0xffffffff, 0xffffffff, false, 0), Verdict::overBound,
         busOkLine.size()},
        {"not a message", busOkLine + busMessage(0, 8) + notAMessage, Verdict::malformed,
         busOkLine.size() + 24},
        {"rejected, then lines until the line count runs out",
         "REJECTED EXTERNAL\r\nDATA\r\nERROR\r\nREJECTED\r\nOK x\r\n", Verdict::malformed, 42},
        {"an endless line", "OK " + std::string(windows::maxBusAuthLineBytes, 'a'), Verdict::malformed, 0},
        {"no line end yet", "OK 0123", Verdict::open, 0},
        {"a header not yet whole", busOkLine + busMessage(0, 0).substr(0, 15), Verdict::open,
         busOkLine.size()},
    };
    for (const auto& c : cases) {
        // Single bytes split everything, 7 cuts headers at shifting places, 16 is the fixed
        // header's length, and the whole stream puts good and refused messages in one call.
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16}, c.stream.size()}) {
            const Fed fed = feed(c.stream, piece);
            EXPECT_EQ(fed.verdict, c.verdict) << c.what << ", pieces of " << piece;
            EXPECT_EQ(fed.passed, c.stream.substr(0, c.passed)) << c.what << ", pieces of " << piece;
        }
    }
}

// The bound is checked on the fixed header, before any of the body: a
// message declaring 100 MiB is refused on its first 16 bytes.
TEST(BusStreamFramer, RefusesOnTheHeaderAndPassesNothingAfter) {
    BusStreamFramer framer(bound);
    std::string passed;
    ASSERT_EQ(framer.take(busOkLine, passed), Verdict::open);
    EXPECT_EQ(framer.take(busMessage(0, 100 << 20, true, 0), passed), Verdict::overBound);
    EXPECT_EQ(framer.why(), "message over 4096 bytes");
    // The refusal stays: even a message within the bound gets the same verdict and is not passed.
    EXPECT_EQ(framer.take(busMessage(0, 0), passed), Verdict::overBound);
    EXPECT_EQ(passed, busOkLine);
}

}  // namespace
}  // namespace sonarel::dbus
