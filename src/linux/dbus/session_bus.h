#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "linux/dbus/bus_address.h"
#include "linux/dbus/bus_handles.h"

namespace sonarel::dbus {

// How long one call on the session bus may take. A desktop answers in a
// millisecond or two; one that is stuck costs a listing this much.
inline constexpr std::chrono::milliseconds callTimeout{250};

// Closes without flushing: a stuck bus must not hold the helper up. Every
// call has had its reply by then.
struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;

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

// Who owns one name on the bus, asked afresh at each listing. Between
// listings, a name found without an owner stays so for as long as nothing
// comes in on the connection: the bus is asked, before the name's owner is,
// to send its NameOwnerChanged signal for the name, so a new owner always
// brings something. A signal for the name that the connection reads (its
// owner drains the connection after each owner()) ends "without owner"
// until owner() asks again, however soon after the answer it came.
class OwnerWatch {
public:
    explicit OwnerWatch(const char* name) : name_(name) {}
    OwnerWatch(const OwnerWatch&) = delete;
    OwnerWatch& operator=(const OwnerWatch&) = delete;

    // On each new connection, before the first owner().
    void watch(sd_bus* bus);
    // The name's owner now, as nameOwner gives it.
    std::optional<std::string> owner(sd_bus* bus);
    // The last owner() heard from the bus that the name has none, no signal
    // for the name has been read since, and nothing has come in on `bus`
    // since it was last read to the end (until sd_bus_process returned 0).
    // Reads nothing.
    bool stillWithoutOwner(sd_bus* bus) const;

private:
    static int ownerChanged(sd_bus_message* signal, void* watch, sd_bus_error* error);

    const char* name_;
    Slot match_;
    bool noOwner_ = false;
};

// Whether `bus` is still connected.
bool isOpen(sd_bus* bus);

std::optional<Message> call(sd_bus* bus, sd_bus_message* request, CallError& error);

}  // namespace sonarel::dbus
