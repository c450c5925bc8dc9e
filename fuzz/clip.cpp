// `clip` over any UTF-8 text and any cap: the result is the longest prefix
// within the cap, counted in UTF-16 code units, with U+FFFD standing for the
// first half of a surrogate pair that the cap cuts.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "snapshot/records.h"

using namespace sonarel;

namespace {

// UTF-16 length of valid UTF-8: one unit per character, two for each one
// written with four bytes.
std::int64_t utf16Length(std::string_view text) {
    std::int64_t units = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::int64_t cap = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int64_t>(-2, 300)
                                              : in.ConsumeIntegral<std::int64_t>();
    const std::string text = repairUtf8(in.ConsumeRemainingBytesAsString());

    const std::string clipped = clip(text, cap);

    fuzz::checkText(clipped);
    const std::int64_t length = utf16Length(text);
    FUZZ_CHECK(utf16Length(clipped) == std::clamp<std::int64_t>(cap, 0, length));
    if (text.starts_with(clipped)) return 0;
    // Only a cut surrogate pair differs from a prefix: the text's next
    // character is a four-byte one, and U+FFFD ends the result.
    FUZZ_CHECK(std::string_view(clipped).ends_with(replacementCharacter));
    const std::size_t kept = clipped.size() - replacementCharacter.size();
    FUZZ_CHECK(std::string_view(text).substr(0, kept) == std::string_view(clipped).substr(0, kept));
    FUZZ_CHECK(kept < text.size() && static_cast<unsigned char>(text[kept]) >= 0xF0);
    return 0;
}
