#include "linux/dbus/name_owner_watch.h"

#include <utility>

namespace sonarel::dbus {

namespace {

constexpr const char* busName = "org.freedesktop.DBus";

std::optional<std::string> ownerOf(const char* uniqueName) {
    if (!uniqueName || !*uniqueName) return std::nullopt;
    return std::string(uniqueName);
}

}  // namespace

NameOwnerWatch::NameOwnerWatch(BusConnection& connection, std::string name, OnOwner onOwner, bool follow)
    : name_(std::move(name)), onOwner_(std::move(onOwner)) {
    if (follow) {
        // Only the bus itself sends as org.freedesktop.DBus.
        const std::string rule = std::string("type='signal',sender='") + busName +
                                 "',path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
                                 "member='NameOwnerChanged',arg0='" +
                                 name_ + "'";
        match_ = connection.addMatch(rule, [this](sd_bus_message* signal) {
            const char *changed = nullptr, *before = nullptr, *after = nullptr;
            if (sd_bus_message_read(signal, "sss", &changed, &before, &after) < 0 || !changed ||
                changed != name_)
                return;
            tell(ownerOf(after));
        });
    }
    auto request = connection.methodCall(busName, "/org/freedesktop/DBus", busName, "GetNameOwner");
    // Without a request or its slot the connection has closed, which its
    // owner hears of.
    if (!request || sd_bus_message_append(request.get(), "s", name_.c_str()) < 0) return;
    question_ = connection.call(std::move(request), [this](const Reply& reply) {
        const char* owner = nullptr;
        if (reply.ok() && sd_bus_message_read(reply.message, "s", &owner) >= 0) {
            tell(ownerOf(owner));
        } else if (!answered_) {
            // NameHasNoOwner; or no answer at all, which tells nothing better.
            tell(std::nullopt);
        }
    });
}

void NameOwnerWatch::tell(std::optional<std::string> owner) {
    if (answered_ && owner == owner_) return;
    answered_ = true;
    owner_ = std::move(owner);
    if (onOwner_) onOwner_(owner_);
}

}  // namespace sonarel::dbus
