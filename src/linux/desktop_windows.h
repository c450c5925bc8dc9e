#pragma once

#include <memory>
#include <string>

#include "linux/windows/merged_window_list.h"

namespace sonarel::desktop {

// Where the window list says what it finds: which sources answered (each
// message supersedes the last), and what befell one source (unreachable,
// over a limit, back: each message stands on its own).
struct DesktopDiagnostics {
    windows::Diagnostic sourcesAnswering;
    windows::Diagnostic sourceNotes;
};

// The window list of this desktop, as its environment names the sources:
// the X server (DISPLAY), then the first to answer of sway's IPC (SWAYSOCK),
// Hyprland's (HYPRLAND_INSTANCE_SIGNATURE), niri's (NIRI_SOCKET), GNOME
// Shell's and KWin's (on the session bus: DBUS_SESSION_BUS_ADDRESS, else
// $XDG_RUNTIME_DIR/bus), and the toplevel list of a wlroots compositor
// (WAYLAND_DISPLAY), whose owners are inferred among the processes under
// `procRoot`. Every source talks to its desktop on one event loop, so a
// listing never waits long for any of them.
std::unique_ptr<windows::MergedWindowList> makeDesktopWindowList(DesktopDiagnostics diagnostics,
                                                                 std::string procRoot = "/proc");

}  // namespace sonarel::desktop
