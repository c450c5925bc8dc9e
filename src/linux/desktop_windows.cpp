#include "linux/desktop_windows.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "linux/windows/compositor_ipc/hyprland.h"
#include "linux/windows/compositor_ipc/niri.h"
#include "linux/windows/compositor_ipc/sway.h"
#include "linux/dbus/session_bus.h"
#include "linux/windows/gnome_shell/gnome_shell_source.h"
#include "linux/windows/kwin/kwin_script_source.h"
#include "linux/windows/wayland/foreign_toplevel_source.h"
#include "linux/windows/wayland/wayland_display.h"
#include "linux/windows/event_loop.h"
#include "linux/windows/guarded_window_source.h"
#include "linux/windows/x11/window_list.h"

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
    // Every source goes through the same guard: no listing waits for one
    // longer than the shared deadline, and one that broke a bound is left
    // alone for a while.
    auto guarded = [&diagnostics](std::unique_ptr<windows::WindowSource> source, std::string subject = "",
                                  std::string consequence = "its windows are left out until it answers") {
        if (subject.empty()) subject = std::string(source->name());
        return std::make_unique<windows::GuardedWindowSource>(
            std::move(source), windows::GuardWording{std::move(subject), std::move(consequence)},
            diagnostics.sourceNotes);
    };

    // The compositors' IPC sources follow their window events on this loop
    // once the helper monitors; its thread starts only then.
    auto loop = std::make_shared<windows::EventLoop>();
    auto followed = [&guarded](std::unique_ptr<windows::WindowSource> source) {
        return guarded(std::move(source), "", "its last windows stand until it answers");
    };
    std::vector<std::unique_ptr<windows::WindowSource>> compositors;
    if (auto socket = environment("SWAYSOCK"))
        compositors.push_back(followed(compositor_ipc::makeSwayIpcSource(*socket, loop)));
    if (auto signature = environment("HYPRLAND_INSTANCE_SIGNATURE")) {
        compositors.push_back(
            followed(compositor_ipc::makeHyprlandIpcSource(*signature, environment("XDG_RUNTIME_DIR"), loop)));
    }
    if (auto socket = environment("NIRI_SOCKET"))
        compositors.push_back(followed(compositor_ipc::makeNiriIpcSource(*socket, loop)));
    auto sessionBus =
        dbus::sessionBusAddress(environment("DBUS_SESSION_BUS_ADDRESS"), environment("XDG_RUNTIME_DIR"));
    compositors.push_back(guarded(std::make_unique<gnome_shell::GnomeShellSource>(sessionBus)));
    compositors.push_back(guarded(std::make_unique<kwin::KWinScriptSource>(
        sessionBus, environment("XDG_RUNTIME_DIR").value_or("/tmp"))));
    auto waylandSocket =
        wayland::waylandSocketPath(environment("WAYLAND_DISPLAY"), environment("XDG_RUNTIME_DIR"));
    compositors.push_back(guarded(std::make_unique<wayland::ForeignToplevelSource>(
        [waylandSocket] { return waylandSocket; }, procRoot)));

    const std::string display = environment("DISPLAY").value_or("");
    auto x11 = guarded(std::make_unique<x11::X11WindowList>(procRoot),
                       "X display " + (display.empty() ? std::string("(none)") : display),
                       "no window titles until it answers");
    return std::make_unique<windows::MergedWindowList>(std::move(x11), std::move(compositors),
                                                       std::move(diagnostics.sourcesAnswering));
}

}  // namespace sonarel::desktop
