#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace sonarel::dbus {

// How long one call on the session bus may take. A desktop answers in a
// millisecond or two; one that is stuck costs a listing this much.
inline constexpr std::chrono::milliseconds callTimeout{250};

// Closes without flushing: a stuck bus must not hold the helper up. Every
// call has had its reply by then.
struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// The address of the session bus from the environment's values: the
// DBUS_SESSION_BUS_ADDRESS given, else the "bus" socket in the runtime
// folder; nullopt when there is neither.
std::optional<std::string> sessionBusAddress(const std::optional<std::string>& busAddress,
                                             const std::optional<std::string>& runtimeDir);

// Connecting to `address` would plainly fail at once: there is no address,
// or it is one local socket path with nothing at it. Other transports, and
// addresses that list several, count as there.
bool plainlyNoBusAt(const std::optional<std::string>& address);

// A connection to the bus at `address`, registered with the bus (Hello
// answered) within callTimeout; nullptr when that fails.
Bus connect(const std::string& address);

// A method call on `bus` that never starts a service; the reply, or nullopt
// with the error's name in `errorName` (empty when the bus failed).
struct CallError {
    std::string name;
    std::string message;
};

// The unique name of the connection that owns `name` now; nullopt when no
// one owns it (`error` then names NameHasNoOwner) or the bus did not answer.
std::optional<std::string> nameOwner(sd_bus* bus, const char* name, CallError* error = nullptr);
bool isNoOwner(const CallError& error);

// Asks the bus to send `bus` its NameOwnerChanged signal for `name`, so that
// a change of owner comes in on the connection; false when the bus refuses.
bool watchOwnerChanges(sd_bus* bus, const char* name);

// Nothing has come in on `bus` since it was last processed to the end (until
// sd_bus_process returned 0): no message, no hang-up. Reads nothing.
bool nothingCameIn(sd_bus* bus);

// Whether `bus` is still connected.
bool isOpen(sd_bus* bus);

std::optional<Message> call(sd_bus* bus, sd_bus_message* request, CallError& error);

}  // namespace sonarel::dbus
