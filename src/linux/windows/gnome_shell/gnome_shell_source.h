#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "linux/dbus/session_bus.h"
#include "linux/windows/plain_source.h"

namespace sonarel::gnome_shell {

// Our Shell extension's bus interface: the object it exports on the shell's
// own connection, and its one method, which returns the windows as JSON.
inline constexpr const char* extensionUuid = "windows@sonarel.org";
inline constexpr const char* extensionPath = "/org/sonarel/Windows";
inline constexpr const char* extensionInterface = "org.sonarel.Windows1";
inline constexpr const char* extensionMethod = "List";

// GNOME Shell's windows, from our Shell extension. Whoever owns
// org.gnome.Shell on the session bus is the shell; each listing asks that
// connection, so a restarted shell is asked as soon as it owns the name.
// nullopt when there is no shell, the shell has no such object (the
// extension is not installed or not enabled), the extension refuses us (we
// are not the helper installed with it; missing() says which), or no answer
// came in time. A bus with no shell on it is not asked again until something
// comes in on the connection, such as the bus's word that the name has an
// owner.
class GnomeShellSource : public windows::PlainSource {
public:
    explicit GnomeShellSource(std::optional<std::string> busAddress);

    std::optional<std::vector<WindowEntry>> listWindows() override;
    std::string_view name() const override { return "GNOME Shell extension"; }
    std::string missing() const override;
    bool plainlyAbsent() const override;

private:
    mutable std::mutex mutex_;
    std::optional<std::string> busAddress_;
    dbus::Bus bus_;
    dbus::OwnerWatch shellOwner_{"org.gnome.Shell"};
    // Why the last listing had no windows from a shell that was there.
    enum class Absence { none, notEnabled, refused };
    Absence absence_ = Absence::none;
};

}  // namespace sonarel::gnome_shell
