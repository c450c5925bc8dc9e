#include "linux/dbus/session_bus.h"

#include <time.h>

#include <cstdint>
#include <string_view>

namespace sonarel::dbus {

namespace {

constexpr std::uint64_t timeoutMicroseconds =
    std::chrono::duration_cast<std::chrono::microseconds>(callTimeout).count();

std::uint64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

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

// Runs the connection until the bus has answered Hello, at most callTimeout;
// sd-bus would otherwise wait for it without a bound of ours.
bool waitUntilReady(sd_bus* bus) {
    const std::uint64_t deadline = monotonicMicroseconds() + timeoutMicroseconds;
    for (;;) {
        if (sd_bus_is_ready(bus) > 0) return true;
        int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) return false;
        if (processed > 0) continue;
        std::uint64_t now = monotonicMicroseconds();
        if (now >= deadline) return false;
        if (sd_bus_wait(bus, deadline - now) < 0) return false;
    }
}

}  // namespace

std::optional<std::string> sessionBusAddress(const std::optional<std::string>& busAddress,
                                             const std::optional<std::string>& runtimeDir) {
    if (busAddress && !busAddress->empty()) return busAddress;
    if (runtimeDir && !runtimeDir->empty()) return "unix:path=" + escapeAddressValue(*runtimeDir + "/bus");
    return std::nullopt;
}

Bus connect(const std::string& address) {
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0) return nullptr;
    Bus bus(raw);
    if (sd_bus_set_address(raw, address.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0 ||
        sd_bus_set_method_call_timeout(raw, timeoutMicroseconds) < 0 || sd_bus_start(raw) < 0) {
        return nullptr;
    }
    if (!waitUntilReady(raw)) return nullptr;
    return bus;
}

bool isOpen(sd_bus* bus) { return bus && sd_bus_is_open(bus) > 0; }

std::optional<Message> call(sd_bus* bus, sd_bus_message* request, CallError& error) {
    error = {};
    sd_bus_message_set_auto_start(request, 0);
    sd_bus_error callError = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int result = sd_bus_call(bus, request, timeoutMicroseconds, &callError, &reply);
    if (result < 0) {
        if (sd_bus_error_is_set(&callError)) {
            error.name = callError.name;
            if (callError.message) error.message = callError.message;
        }
        sd_bus_error_free(&callError);
        return std::nullopt;
    }
    sd_bus_error_free(&callError);
    return Message(reply);
}

std::optional<std::string> nameOwner(sd_bus* bus, const char* name) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "GetNameOwner") < 0) {
        return std::nullopt;
    }
    Message request(raw);
    if (sd_bus_message_append(raw, "s", name) < 0) return std::nullopt;
    CallError error;
    auto reply = call(bus, raw, error);
    if (!reply) return std::nullopt;
    const char* owner = nullptr;
    if (sd_bus_message_read(reply->get(), "s", &owner) < 0 || !owner) return std::nullopt;
    return std::string(owner);
}

}  // namespace sonarel::dbus
