#include "linux/dbus/session_bus.h"

#include <poll.h>
#include <time.h>

#include <cstdint>

namespace sonarel::dbus {

namespace {

constexpr std::uint64_t timeoutMicroseconds =
    std::chrono::duration_cast<std::chrono::microseconds>(callTimeout).count();

std::uint64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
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

std::optional<std::string> nameOwner(sd_bus* bus, const char* name, CallError* error) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "GetNameOwner") < 0) {
        return std::nullopt;
    }
    Message request(raw);
    if (sd_bus_message_append(raw, "s", name) < 0) return std::nullopt;
    CallError ownError;
    auto reply = call(bus, raw, error ? *error : ownError);
    if (!reply) return std::nullopt;
    const char* owner = nullptr;
    if (sd_bus_message_read(reply->get(), "s", &owner) < 0 || !owner) return std::nullopt;
    return std::string(owner);
}

void OwnerWatch::watch(sd_bus* bus) {
    noOwner_ = false;
    const std::string rule = std::string(
                                 "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                 "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
                             name_ + "'";
    // Added before any owner() on this connection (sd_bus_add_match waits
    // for the bus's answer), so no change after the first answer is missed.
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_match(bus, &slot, rule.c_str(), ownerChanged, this) < 0) slot = nullptr;
    match_.reset(slot);
}

int OwnerWatch::ownerChanged(sd_bus_message*, void* watch, sd_bus_error*) {
    // Whatever the signal says, the next listing asks for the owner anew: a
    // name taken and let go again between two listings costs one question.
    static_cast<OwnerWatch*>(watch)->noOwner_ = false;
    return 0;
}

std::optional<std::string> OwnerWatch::owner(sd_bus* bus) {
    CallError error;
    auto owner = nameOwner(bus, name_, &error);
    noOwner_ = !owner && error.name == SD_BUS_ERROR_NAME_HAS_NO_OWNER;
    return owner;
}

bool OwnerWatch::stillWithoutOwner(sd_bus* bus) const {
    if (!match_ || !noOwner_) return false;
    const int fd = sd_bus_get_fd(bus);
    if (fd < 0) return false;
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 0;
}

}  // namespace sonarel::dbus
