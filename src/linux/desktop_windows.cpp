#include "linux/desktop_windows.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "linux/dbus/bus_address.h"
#include "linux/windows/compositor_ipc/hyprland.h"
#include "linux/windows/compositor_ipc/niri.h"
#include "linux/windows/compositor_ipc/sway.h"
#include "linux/windows/event_loop.h"
#include "linux/windows/gnome_shell/gnome_shell_source.h"
#include "linux/windows/kwin/kwin_script_source.h"
#include "linux/windows/wayland/foreign_toplevel_source.h"
#include "linux/windows/wayland/wayland_display.h"
#include "linux/windows/x11/x11_source.h"

namespace sonarel::desktop {

namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::unique_ptr<windows::MergedWindowList> makeDesktopWindowList(DesktopDiagnostics diagnostics,
                                                                 std::string procRoot) {
    // Every source does its talking on this loop; its thread starts with the
    // first source that has something to do.
    auto loop = std::make_shared<windows::EventLoop>();
    auto source = [](std::unique_ptr<windows::WindowSource> source) {
        windows::HealthWording wording{std::string(source->name())};
        return windows::DesktopSource{std::move(source), std::move(wording)};
    };

    std::vector<windows::DesktopSource> compositors;
    if (auto socket = environment("SWAYSOCK"))
        compositors.push_back(source(compositor_ipc::makeSwayIpcSource(*socket, loop)));
    if (auto signature = environment("HYPRLAND_INSTANCE_SIGNATURE")) {
        compositors.push_back(
            source(compositor_ipc::makeHyprlandIpcSource(*signature, environment("XDG_RUNTIME_DIR"), loop)));
    }
    if (auto socket = environment("NIRI_SOCKET"))
        compositors.push_back(source(compositor_ipc::makeNiriIpcSource(*socket, loop)));
    auto sessionBus =
        dbus::sessionBusAddress(environment("DBUS_SESSION_BUS_ADDRESS"), environment("XDG_RUNTIME_DIR"));
    compositors.push_back(source(std::make_unique<gnome_shell::GnomeShellSource>(sessionBus, loop)));
    compositors.push_back(source(std::make_unique<kwin::KWinScriptSource>(
        sessionBus, environment("XDG_RUNTIME_DIR").value_or("/tmp"), loop)));
    auto waylandSocket =
        wayland::waylandSocketPath(environment("WAYLAND_DISPLAY"), environment("XDG_RUNTIME_DIR"));
    compositors.push_back(source(std::make_unique<wayland::ForeignToplevelSource>(
        [waylandSocket] { return waylandSocket; }, loop, procRoot)));

    const std::string display = environment("DISPLAY").value_or("");
    auto x11 = source(std::make_unique<x11::X11Source>(loop, procRoot));
    x11.wording = {"X display " + (display.empty() ? std::string("(none)") : display),
                   "no window titles until it answers"};
    return std::make_unique<windows::MergedWindowList>(std::move(x11), std::move(compositors),
                                                       std::move(diagnostics.sourcesAnswering),
                                                       std::move(diagnostics.sourceNotes));
}

}  // namespace sonarel::desktop
