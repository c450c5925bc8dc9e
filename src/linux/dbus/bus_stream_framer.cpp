#include "linux/dbus/bus_stream_framer.h"

#include <algorithm>

#include "linux/windows/source_limits.h"

namespace sonarel::dbus {

namespace {

std::uint32_t readUint32(std::string_view bytes, std::size_t at, bool littleEndian) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[at + (littleEndian ? 3 - i : i)]);
        value = (value << 8) | byte;
    }
    return value;
}

}  // namespace

std::optional<std::uint64_t> declaredMessageSize(std::string_view fixedHeader) {
    if (fixedHeader.size() < fixedHeaderBytes) return std::nullopt;
    const char endianness = fixedHeader[0];
    if ((endianness != 'l' && endianness != 'B') || fixedHeader[3] != 1) return std::nullopt;
    const bool little = endianness == 'l';
    const std::uint64_t body = readUint32(fixedHeader, 4, little);
    const std::uint64_t fields = readUint32(fixedHeader, 12, little);
    // The body starts on an 8-byte boundary after the header fields.
    const std::uint64_t header = (fixedHeaderBytes + fields + 7) / 8 * 8;
    return header + body;
}

BusStreamFramer::Verdict BusStreamFramer::refuse(Verdict verdict, std::string why) {
    phase_ = Phase::cut;
    verdict_ = verdict;
    why_ = std::move(why);
    held_.clear();
    return verdict;
}

BusStreamFramer::Verdict BusStreamFramer::take(std::string_view bytes, std::string& pass) {
    while (!bytes.empty() && phase_ != Phase::cut) {
        Verdict verdict = Verdict::open;
        switch (phase_) {
            case Phase::authLines:
                verdict = takeLine(bytes, pass);
                break;
            case Phase::header:
                verdict = takeHeader(bytes, pass);
                break;
            case Phase::body: {
                const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(bodyLeft_, bytes.size()));
                pass.append(bytes.substr(0, count));
                bytes.remove_prefix(count);
                bodyLeft_ -= count;
                if (bodyLeft_ == 0) phase_ = Phase::header;
                break;
            }
            case Phase::cut:
                break;
        }
        if (verdict != Verdict::open) return verdict;
    }
    return verdict_;
}

// The bus answers the client's authentication with lines; the one that
// starts with "OK " is its last, and the messages follow it at once (the
// client sends BEGIN right behind its AUTH and negotiates nothing else).
BusStreamFramer::Verdict BusStreamFramer::takeLine(std::string_view& bytes, std::string& pass) {
    const auto end = bytes.find('\n');
    const std::size_t count = end == std::string_view::npos ? bytes.size() : end + 1;
    if (held_.size() + count > windows::maxBusAuthLineBytes) {
        return refuse(Verdict::malformed, "an authentication line over " +
                                              std::to_string(windows::maxBusAuthLineBytes) + " bytes");
    }
    held_.append(bytes.substr(0, count));
    bytes.remove_prefix(count);
    if (end == std::string_view::npos) return Verdict::open;
    if (++lines_ > windows::maxBusAuthLines) {
        return refuse(Verdict::malformed,
                      "more than " + std::to_string(windows::maxBusAuthLines) + " authentication lines");
    }
    if (held_.starts_with("OK ")) phase_ = Phase::header;
    pass.append(held_);
    held_.clear();
    return Verdict::open;
}

BusStreamFramer::Verdict BusStreamFramer::takeHeader(std::string_view& bytes, std::string& pass) {
    const std::size_t count = std::min(fixedHeaderBytes - held_.size(), bytes.size());
    held_.append(bytes.substr(0, count));
    bytes.remove_prefix(count);
    if (held_.size() < fixedHeaderBytes) return Verdict::open;
    const auto size = declaredMessageSize(held_);
    if (!size) return refuse(Verdict::malformed, "not a D-Bus message");
    if (*size > maxMessageBytes_) {
        return refuse(Verdict::overBound, "message over " + std::to_string(maxMessageBytes_) + " bytes");
    }
    pass.append(held_);
    held_.clear();
    bodyLeft_ = *size - fixedHeaderBytes;
    phase_ = bodyLeft_ == 0 ? Phase::header : Phase::body;
    return Verdict::open;
}

}  // namespace sonarel::dbus
