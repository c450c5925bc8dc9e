#include "linux/windows/kwin/push_secret.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace sonarel::kwin {

std::optional<std::string> randomToken() {
    std::array<std::uint8_t, 16> bits{};
    std::size_t done = 0;
    while (done < bits.size()) {
        ssize_t n = getrandom(bits.data() + done, bits.size() - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (std::uint8_t byte : bits) {
        token.push_back(digits[byte >> 4]);
        token.push_back(digits[byte & 0xf]);
    }
    return token;
}

bool sameSecret(std::string_view given, std::string_view secret) {
    if (given.size() != secret.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < secret.size(); ++i)
        differ |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return differ == 0;
}

}  // namespace sonarel::kwin
