#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sonarel::dbus {

// The bytes of a D-Bus message's fixed header: endianness, type, flags,
// version, body length, serial, length of the header-field array.
inline constexpr std::size_t fixedHeaderBytes = 16;

// The whole size of the message that starts with `fixedHeader` (its first 16
// bytes): the fixed header, the header fields padded to 8 bytes, the body.
// nullopt when those bytes are no message header of protocol version 1.
std::optional<std::uint64_t> declaredMessageSize(std::string_view fixedHeader);

// Cuts the stream a bus sends its client where it breaks a bound, before
// the client's library has read the offending message: the authentication
// lines pass whole, then each message once its fixed header is in and
// declares no more than `maxMessageBytes` in all, its remaining bytes as
// they come. What it passes is exactly what came in, up to the cut.
class BusStreamFramer {
public:
    explicit BusStreamFramer(std::size_t maxMessageBytes) : maxMessageBytes_(maxMessageBytes) {}

    enum class Verdict { open, overBound, malformed };

    // Takes the next bytes from the bus and appends to `pass` those that may
    // go on now; an incomplete line or fixed header is held back until the
    // rest of it comes. After the first verdict other than open, passes
    // nothing more and gives that verdict again.
    Verdict take(std::string_view bytes, std::string& pass);

    // What was wrong, once the verdict is not open.
    const std::string& why() const { return why_; }

private:
    enum class Phase { authLines, header, body, cut };

    Verdict refuse(Verdict verdict, std::string why);
    Verdict takeLine(std::string_view& bytes, std::string& pass);
    Verdict takeHeader(std::string_view& bytes, std::string& pass);

    const std::size_t maxMessageBytes_;
    Phase phase_ = Phase::authLines;
    Verdict verdict_ = Verdict::open;
    std::string held_;            // the line or fixed header so far
    std::size_t lines_ = 0;       // authentication lines passed
    std::uint64_t bodyLeft_ = 0;  // bytes of the current message after its fixed header
    std::string why_;
};

}  // namespace sonarel::dbus
