// The decoders of X text encodings over any bytes: compound text, Latin-1
// and the UTF-8-or-Latin-1 reading of STRING always give valid UTF-8, and
// text that needs no decoding comes out unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "linux/windows/x11/text.h"

using namespace sonarel;

namespace {

// Printable ASCII, tab and line feed: compound text's default left half.
bool isPlainText(std::string_view bytes) {
    for (unsigned char byte : bytes) {
        if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte >= 0x7F) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::asText(data, size);

    const std::string compound = x11::compoundTextToUtf8(bytes);
    fuzz::checkText(compound);
    if (isPlainText(bytes)) FUZZ_CHECK(compound == bytes);

    const std::string latin1 = x11::latin1ToUtf8(bytes);
    fuzz::checkText(latin1);
    FUZZ_CHECK(latin1.size() >= bytes.size() && latin1.size() <= 2 * bytes.size());

    for (bool cutShort : {false, true}) {
        const std::string text = x11::utf8OrLatin1ToUtf8(bytes, cutShort);
        fuzz::checkText(text);
        if (isValidUtf8(bytes)) FUZZ_CHECK(text == bytes);
    }
    const std::string_view whole = x11::withoutCutSequence(bytes);
    FUZZ_CHECK(bytes.starts_with(whole) && bytes.size() - whole.size() < 4);
    return 0;
}
