#include "linux/windows/gnome_shell/gnome_shell_source.h"

#include "linux/windows/gnome_shell/shell_windows.h"

namespace sonarel::gnome_shell {

namespace {

constexpr const char* readmeSection = "(README: \"Windows on GNOME and KDE Plasma\")";

// The errors of a shell that has no object of ours.
bool noExtension(const std::string& error) {
    return error == SD_BUS_ERROR_UNKNOWN_OBJECT || error == SD_BUS_ERROR_UNKNOWN_METHOD ||
           error == SD_BUS_ERROR_UNKNOWN_INTERFACE;
}

}  // namespace

GnomeShellSource::GnomeShellSource(std::optional<std::string> busAddress)
    : busAddress_(std::move(busAddress)) {}

std::optional<std::vector<WindowEntry>> GnomeShellSource::listWindows() {
    std::lock_guard lock(mutex_);
    absence_ = Absence::none;
    if (!dbus::isOpen(bus_.get())) {
        bus_.reset();
        if (!busAddress_ || !(bus_ = dbus::connect(*busAddress_))) return std::nullopt;
        shellOwner_.watch(bus_.get());
    }
    auto shell = shellOwner_.owner(bus_.get());
    // Calls from others wait on the connection; sd-bus answers them that
    // there is nothing here, so none piles up.
    while (sd_bus_process(bus_.get(), nullptr) > 0) {
    }
    if (!shell) return std::nullopt;

    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus_.get(), &raw, shell->c_str(), extensionPath, extensionInterface,
                                       extensionMethod) < 0) {
        return std::nullopt;
    }
    dbus::Message request(raw);
    dbus::CallError error;
    auto reply = dbus::call(bus_.get(), raw, error);
    if (!reply) {
        if (noExtension(error.name)) absence_ = Absence::notEnabled;
        if (error.name == SD_BUS_ERROR_ACCESS_DENIED) absence_ = Absence::refused;
        return std::nullopt;
    }
    const char* json = nullptr;
    if (sd_bus_message_read(reply->get(), "s", &json) < 0 || !json) return std::nullopt;
    return windowsFromShellReply(json);
}

bool GnomeShellSource::plainlyAbsent() const {
    std::lock_guard lock(mutex_);
    if (!bus_) return absence_ == Absence::none && dbus::plainlyNoBusAt(busAddress_);
    // No shell at the last listing, and the bus has sent nothing since, not
    // even the signal it sends when a shell takes the name.
    return shellOwner_.stillWithoutOwner(bus_.get());
}

std::string GnomeShellSource::missing() const {
    std::lock_guard lock(mutex_);
    switch (absence_) {
    case Absence::none:
        return "";
    case Absence::notEnabled:
        return std::string("GNOME Shell runs without the Sonarel extension ") + extensionUuid + " " + readmeSection;
    case Absence::refused:
        return std::string("GNOME Shell's Sonarel extension ") + extensionUuid +
               " refuses this helper: it answers only the helper installed with it " + readmeSection;
    }
    return "";
}

}  // namespace sonarel::gnome_shell
