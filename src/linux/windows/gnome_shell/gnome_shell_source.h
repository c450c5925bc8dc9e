#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "linux/windows/event_loop.h"
#include "linux/windows/window_source.h"

namespace sonarel::gnome_shell {

// Our Shell extension's bus interface: the object it exports on the shell's
// own connection; List returns the windows as JSON, Subscribe has the same
// JSON pushed to the caller alone (the signal Windows, sent with the
// subscriber as its destination) at once and after each change, until
// Unsubscribe or until the caller's connection is gone.
inline constexpr const char* extensionUuid = "windows@sonarel.org";
inline constexpr const char* extensionPath = "/org/sonarel/Windows";
inline constexpr const char* extensionInterface = "org.sonarel.Windows1";
inline constexpr const char* shellName = "org.gnome.Shell";

// GNOME Shell's windows, from our Shell extension, all of the talking done on
// the shared event loop over one bus connection. A one-shot listing calls
// List once. While following, the source subscribes as soon as
// org.gnome.Shell has an owner (at start, when the shell comes after the
// helper, again for each new owner) and keeps the lists the extension pushes,
// taking a push only from the connection that owns org.gnome.Shell; a
// listing copies the last list and asks nothing of the shell, except a Ping
// of the bus library of a shell not heard from for answerCheckAge, so a
// frozen shell is noticed while its last list stands. No windows when there
// is no shell, the shell runs without the extension or the extension refuses
// this helper (Reading::missing says which of the last two).
class GnomeShellSource final : public windows::WindowSource {
public:
    GnomeShellSource(std::optional<std::string> busAddress, std::shared_ptr<windows::EventLoop> loop);
    ~GnomeShellSource() override;

    std::string_view name() const override { return "GNOME Shell extension"; }
    void askForList() override;
    void followDesktop() override;
    windows::Reading read(windows::Clock::time_point deadline) override;
    // Unsubscribes through the loop, waiting for the shell at most
    // sourceDeadline.
    void leaveDesktop() override;

    struct Live;

private:
    std::shared_ptr<windows::EventLoop> loop_;
    std::shared_ptr<Live> live_;
    bool following_ = false;
};

}  // namespace sonarel::gnome_shell
