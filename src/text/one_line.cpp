#include "text/one_line.h"

#include "text/utf8.h"

namespace sonarel {
namespace {

constexpr char hexDigits[] = "0123456789abcdef";

void appendHex(std::string& out, std::string_view escape, unsigned value, int digits) {
    out.append(escape);
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out.push_back(hexDigits[(value >> shift) & 0xF]);
}

void appendAscii(std::string& out, unsigned char byte) {
    switch (byte) {
        case '\n':
            out.append("\\n");
            return;
        case '\r':
            out.append("\\r");
            return;
        case '\t':
            out.append("\\t");
            return;
        default:
            break;
    }
    if (byte < 0x20 || byte == 0x7F) {
        appendHex(out, "\\x", byte, 2);
    } else {
        out.push_back(static_cast<char>(byte));
    }
}

// The code point of a well-formed sequence of two or three bytes.
unsigned codePoint(std::string_view sequence) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
    if (sequence.size() == 2) return (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
    return (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
}

bool breaksOrSteers(unsigned point) {
    return (point >= 0x80 && point <= 0x9F) || point == 0x2028 || point == 0x2029;
}

}  // namespace

std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            appendAscii(out, lead);
            ++i;
            continue;
        }
        const std::size_t length = wellFormedSequenceLength(text, i);
        if (length == 0) {
            appendHex(out, "\\x", lead, 2);
            ++i;
            continue;
        }
        const std::string_view sequence = text.substr(i, length);
        if (length <= 3 && breaksOrSteers(codePoint(sequence))) {
            appendHex(out, "\\u", codePoint(sequence), 4);
        } else {
            out.append(sequence);
        }
        i += length;
    }
    return out;
}

}  // namespace sonarel
