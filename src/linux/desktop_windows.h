#pragma once

#include <memory>
#include <string>

#include "linux/windows/merged_window_list.h"

namespace sonarel::desktop {

// The window list of this desktop, as its environment names the sources:
// the X server (DISPLAY), then the first to answer of sway's IPC (SWAYSOCK),
// Hyprland's (HYPRLAND_INSTANCE_SIGNATURE), niri's (NIRI_SOCKET), and the
// toplevel list of a wlroots compositor (WAYLAND_DISPLAY), whose owners are
// inferred among the processes under `procRoot`. Each source is guarded (see
// GuardedWindowSource): a listing never waits long for any of them.
std::unique_ptr<WindowList> makeDesktopWindowList(windows::Diagnostic diagnostic,
                                                  std::string procRoot = "/proc");

}  // namespace sonarel::desktop
