#pragma once

// D-Bus messages as bytes, laid out as a bus sends them, for the framer's
// tests and fuzz seeds.

#include <cstdint>
#include <string>
#include <string_view>

namespace sonarel::dbus {

// A message whose fixed header declares `fields` bytes of header fields and
// a body of `body` bytes, followed by as many bytes as it declares (or by
// `sent` bytes, when given): the padding after the fields, then the body.
inline std::string busMessage(std::uint32_t fields, std::uint32_t body, bool little = true,
                              std::int64_t sent = -1) {
    std::string bytes;
    bytes += little ? 'l' : 'B';
    bytes += '\x01';  // method call
    bytes += '\0';
    bytes += '\x01';  // protocol version
    auto put = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            const int shift = little ? 8 * i : 8 * (3 - i);
            bytes += static_cast<char>((value >> shift) & 0xff);
        }
    };
    put(body);
    put(7);  // serial
    put(fields);
    const std::uint64_t rest = (16 + static_cast<std::uint64_t>(fields) + 7) / 8 * 8 - 16 + body;
    bytes.append(sent >= 0 ? static_cast<std::size_t>(sent) : static_cast<std::size_t>(rest), 'x');
    return bytes;
}

inline const std::string busOkLine = "OK 0123456789abcdef0123456789abcdef\r\n";

}  // namespace sonarel::dbus
