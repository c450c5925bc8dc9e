#pragma once

#include <optional>
#include <string>
#include <vector>

#include "posix/owned_fd.h"

namespace sonarel::dbus {

// The address of the session bus from the environment's values: the
// DBUS_SESSION_BUS_ADDRESS given, else the "bus" socket in the runtime
// folder; nullopt when there is neither.
std::optional<std::string> sessionBusAddress(const std::optional<std::string>& busAddress,
                                             const std::optional<std::string>& runtimeDir);

// Connecting to `address` would plainly fail at once: there is no address,
// or it is one local socket path with nothing at it. Other transports, and
// addresses that list several, count as there.
bool plainlyNoBusAt(const std::optional<std::string>& address);

// One local socket an address names: a path, or a name in the abstract
// namespace.
struct LocalBusSocket {
    std::string name;
    bool abstract = false;
    bool operator==(const LocalBusSocket&) const = default;
};

// The local sockets of `address` in its order ("unix:path=" and
// "unix:abstract=" entries, values unescaped); entries of other transports,
// and malformed ones, are left out.
std::vector<LocalBusSocket> localBusSockets(const std::string& address);

// A non-blocking stream socket connected, without waiting, to the first
// local socket of `address` that accepts at once; empty when none does.
posix::OwnedFd connectToBus(const std::string& address);

}  // namespace sonarel::dbus
