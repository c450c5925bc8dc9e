#pragma once

#include <systemd/sd-bus.h>

#include <memory>

namespace sonarel::dbus {

struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
// A match, a call awaiting its reply or an exported object; letting it go
// takes it back.
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

}  // namespace sonarel::dbus
