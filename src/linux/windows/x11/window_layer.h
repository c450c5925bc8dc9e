#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sonarel::x11 {

// The _NET_WM_WINDOW_TYPE_* atoms of the server.
struct WindowTypeAtoms {
    std::uint32_t desktop = 0;
    std::uint32_t normal = 0;
    std::uint32_t dialog = 0;
    std::uint32_t utility = 0;
    std::uint32_t dock = 0;
    std::uint32_t toolbar = 0;
    std::uint32_t menu = 0;
    std::uint32_t splash = 0;
    std::uint32_t dropdownMenu = 0;
    std::uint32_t popupMenu = 0;
    std::uint32_t tooltip = 0;
    std::uint32_t notification = 0;
    std::uint32_t combo = 0;
    std::uint32_t dnd = 0;
};

enum class WindowLayer {
    normal,   // application windows and their dialogs
    raised,   // panels, menus, pop-ups and the like
    desktop,  // the desktop itself: not listed at all
};

// The first type in `types` that is known decides (EWMH order of
// preference); a window without a known type is a normal one. Windows that
// bypass the window manager (override-redirect) are never normal.
WindowLayer windowLayer(const std::optional<std::vector<std::uint32_t>>& types, bool overrideRedirect,
                        const WindowTypeAtoms& atoms);

}  // namespace sonarel::x11
