#include "linux/windows/x11/text.h"

#include <cstddef>
#include <cstdint>

#include "text/utf8.h"

namespace sonarel::x11 {
namespace {

constexpr char esc = 0x1B;

void appendLatin1(std::string& out, std::uint8_t byte) {
    if (byte < 0x80) {
        out.push_back(static_cast<char>(byte));
    } else {
        out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
        out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Decodes compound text one escape-delimited segment at a time.
class CompoundTextDecoder {
public:
    explicit CompoundTextDecoder(std::string_view in) : in_(in) {}

    std::string decode() {
        while (pos_ < in_.size()) {
            const auto byte = static_cast<std::uint8_t>(in_[pos_]);
            if (byte == esc) {
                escape();
            } else if (byte == 0x9B) {
                skipControlSequence();
            } else if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xA0)) {
                // Controls other than tab and newline carry no text.
                if (byte == '\t' || byte == '\n') emit(byte);
                ++pos_;
            } else if (byte < 0x80) {
                glAscii_ || byte == ' ' ? emit(byte) : unknown();
                ++pos_;
            } else {
                grLatin1_ ? emit(byte) : unknown();
                ++pos_;
            }
        }
        return std::move(out_);
    }

private:
    void emit(std::uint8_t byte) {
        appendLatin1(out_, byte);
        inUnknownRun_ = false;
    }

    void unknown() {
        if (!inUnknownRun_) out_ += replacementCharacter;
        inUnknownRun_ = true;
    }

    // ESC, intermediate bytes 0x20-0x2F, a final byte 0x30-0x7E.
    void escape() {
        const std::size_t start = ++pos_;
        while (pos_ < in_.size() && in_[pos_] >= 0x20 && in_[pos_] <= 0x2F) ++pos_;
        const std::string_view intermediates = in_.substr(start, pos_ - start);
        if (intermediates == "%/" && pos_ < in_.size()) {
            extendedSegment();
            return;
        }
        if (pos_ >= in_.size()) return;
        const char final = in_[pos_++];
        if (intermediates == "%" && final == 'G') {
            utf8Segment();
        } else if (intermediates == "(") {
            glAscii_ = final == 'B';
        } else if (intermediates == "-") {
            grLatin1_ = final == 'A';
        } else if (intermediates == ")") {
            grLatin1_ = false;
        } else if (intermediates == "$(" || intermediates == "$") {
            glAscii_ = false;
        } else if (!intermediates.empty() && intermediates.front() == '$') {
            grLatin1_ = false;
        }
        inUnknownRun_ = false;
    }

    // UTF-8 text up to "ESC % @" or the end.
    void utf8Segment() {
        const std::size_t end = in_.find("\x1B%@", pos_);
        const std::size_t stop = end == std::string_view::npos ? in_.size() : end;
        out_ += repairUtf8(in_.substr(pos_, stop - pos_));
        pos_ = end == std::string_view::npos ? in_.size() : end + 3;
        inUnknownRun_ = false;
    }

    // "ESC % / F M L", M L giving the length, then "<encoding name> STX <text>".
    void extendedSegment() {
        ++pos_;  // the final byte, which says how many octets a character takes
        if (pos_ + 2 > in_.size()) {
            pos_ = in_.size();
            return;
        }
        const auto m = static_cast<std::uint8_t>(in_[pos_]);
        const auto l = static_cast<std::uint8_t>(in_[pos_ + 1]);
        pos_ += 2;
        std::size_t length = 0;
        if (m >= 0x80 && l >= 0x80) length = (m - 0x80) * 128 + (l - 0x80);
        const std::string_view segment = in_.substr(pos_, length);
        pos_ += segment.size();
        const std::size_t stx = segment.find('\x02');
        const std::string_view name = segment.substr(0, stx);
        const std::string_view text =
            stx == std::string_view::npos ? std::string_view{} : segment.substr(stx + 1);
        if (equalsIgnoringCase(name, "iso8859-1")) {
            for (char c : text) appendLatin1(out_, static_cast<std::uint8_t>(c));
        } else if (equalsIgnoringCase(name, "utf-8")) {
            out_ += repairUtf8(text);
        } else if (!text.empty()) {
            out_ += replacementCharacter;
        }
        inUnknownRun_ = false;
    }

    // CSI: parameter bytes 0x30-0x3F, intermediates 0x20-0x2F, a final byte.
    void skipControlSequence() {
        ++pos_;
        while (pos_ < in_.size() && in_[pos_] >= 0x20 && in_[pos_] <= 0x3F) ++pos_;
        if (pos_ < in_.size()) ++pos_;
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    std::string out_;
    bool glAscii_ = true;
    bool grLatin1_ = true;
    bool inUnknownRun_ = false;
};

}  // namespace

std::string latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) appendLatin1(out, static_cast<std::uint8_t>(c));
    return out;
}

std::string_view withoutCutSequence(std::string_view bytes) {
    // A sequence is at most four bytes long, so a cut one has its lead among
    // the last three.
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<std::uint8_t>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;
        return utf8SequenceLength(byte) > back ? bytes.substr(0, bytes.size() - back) : bytes;
    }
    return bytes;
}

std::string utf8OrLatin1ToUtf8(std::string_view bytes, bool cutShort) {
    const std::string_view whole = cutShort ? withoutCutSequence(bytes) : bytes;
    if (isValidUtf8(whole)) return std::string(whole);
    return latin1ToUtf8(bytes);
}

std::string compoundTextToUtf8(std::string_view bytes) { return CompoundTextDecoder(bytes).decode(); }

}  // namespace sonarel::x11
