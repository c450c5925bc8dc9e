#include "linux/dbus/bus_address.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "posix/local_socket.h"

namespace sonarel::dbus {

namespace {

// A value in a D-Bus address: every byte outside the optionally-escaped set
// as %XX.
std::string escapeAddressValue(std::string_view value) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string escaped;
    for (unsigned char c : value) {
        bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                     c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
        if (plain) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 0xf];
        }
    }
    return escaped;
}

// The unescaped value of an address: nullopt for a malformed escape.
std::optional<std::string> unescapeAddressValue(std::string_view value) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string plain;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            plain += value[i];
            continue;
        }
        if (i + 2 >= value.size()) return std::nullopt;
        const int high = digit(value[i + 1]), low = digit(value[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        plain += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return plain;
}

// The socket of one "unix:" entry of an address (without ';'); nullopt for
// any other transport, a malformed entry, or one that names its socket in
// another way (tmpdir, runtime...).
std::optional<LocalBusSocket> unixSocketOf(std::string_view entry) {
    constexpr std::string_view transport = "unix:";
    if (!entry.starts_with(transport)) return std::nullopt;
    std::string_view rest = entry.substr(transport.size());
    std::optional<LocalBusSocket> socket;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view pair = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view key = pair.substr(0, equals);
        if (key == "path" || key == "abstract") {
            if (socket) return std::nullopt;
            auto value = unescapeAddressValue(pair.substr(equals + 1));
            if (!value || value->empty()) return std::nullopt;
            socket = LocalBusSocket{std::move(*value), key == "abstract"};
        } else if (key != "guid") {
            return std::nullopt;
        }
    }
    return socket;
}

posix::OwnedFd connectAbstract(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof(address.sun_path)) return {};
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    posix::OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return {};
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return {};
    return fd;
}

}  // namespace

std::optional<std::string> sessionBusAddress(const std::optional<std::string>& busAddress,
                                             const std::optional<std::string>& runtimeDir) {
    if (busAddress && !busAddress->empty()) return busAddress;
    if (runtimeDir && !runtimeDir->empty()) return "unix:path=" + escapeAddressValue(*runtimeDir + "/bus");
    return std::nullopt;
}

bool plainlyNoBusAt(const std::optional<std::string>& address) {
    if (!address) return true;
    if (address->find(';') != std::string::npos) return false;
    const auto socket = unixSocketOf(*address);
    return socket && !socket->abstract && posix::nothingAt(socket->name);
}

std::vector<LocalBusSocket> localBusSockets(const std::string& address) {
    std::vector<LocalBusSocket> sockets;
    std::string_view rest = address;
    while (!rest.empty()) {
        const auto semicolon = rest.find(';');
        if (auto socket = unixSocketOf(rest.substr(0, semicolon))) sockets.push_back(std::move(*socket));
        rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
    }
    return sockets;
}

posix::OwnedFd connectToBus(const std::string& address) {
    for (const auto& socket : localBusSockets(address)) {
        // A deadline of now: a bus whose backlog is full is tried again later.
        auto fd = socket.abstract ? connectAbstract(socket.name)
                                  : posix::connectLocalSocket(socket.name, std::chrono::steady_clock::now());
        if (fd) return fd;
    }
    return {};
}

}  // namespace sonarel::dbus
