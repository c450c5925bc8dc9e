#pragma once

#include <functional>
#include <optional>
#include <string>

#include "linux/dbus/bus_connection.h"

namespace sonarel::dbus {

// Who owns one well-known name (org.kde.KWin, org.gnome.Shell) on a bus
// connection. It adds the bus's NameOwnerChanged match for the name, then
// asks GetNameOwner, sending both at once without waiting: the bus handles
// them in that order, so every change after its answer comes as a signal,
// and a change between the two is in the answer. Answer and signals are
// taken in the order they come in, also when they come in together, as
// when the desktop takes its name while the helper is reading the bus.
class NameOwnerWatch {
public:
    // The unique name of the owner; nullopt for none.
    using OnOwner = std::function<void(const std::optional<std::string>& owner)>;

    // Calls `onOwner` with the answer, then once for every change of owner.
    // Without `follow`, only asks, adding no match (for a one-shot listing,
    // which subscribes to nothing). Made on the loop's thread, on a
    // connection that is open; the connection outlives it.
    NameOwnerWatch(BusConnection& connection, std::string name, OnOwner onOwner, bool follow = true);
    NameOwnerWatch(const NameOwnerWatch&) = delete;
    NameOwnerWatch& operator=(const NameOwnerWatch&) = delete;

    // The bus has answered (or failed to, which counts as no owner).
    bool answered() const { return answered_; }
    const std::optional<std::string>& owner() const { return owner_; }
    const std::string& name() const { return name_; }

private:
    void tell(std::optional<std::string> owner);

    const std::string name_;
    OnOwner onOwner_;
    bool answered_ = false;
    std::optional<std::string> owner_;
    Slot match_;
    Slot question_;
};

}  // namespace sonarel::dbus
