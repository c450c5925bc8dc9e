#include "linux/windows/x11/window_layer.h"

namespace sonarel::x11 {
namespace {

std::optional<WindowLayer> layerOfType(std::uint32_t type, const WindowTypeAtoms& a) {
    if (type == 0) return std::nullopt;
    if (type == a.desktop) return WindowLayer::desktop;
    if (type == a.normal || type == a.dialog || type == a.utility) return WindowLayer::normal;
    for (std::uint32_t raised : {a.dock, a.toolbar, a.menu, a.splash, a.dropdownMenu, a.popupMenu, a.tooltip,
                                 a.notification, a.combo, a.dnd}) {
        if (type == raised) return WindowLayer::raised;
    }
    return std::nullopt;
}

}  // namespace

WindowLayer windowLayer(const std::optional<std::vector<std::uint32_t>>& types, bool overrideRedirect,
                        const WindowTypeAtoms& atoms) {
    WindowLayer layer = WindowLayer::normal;
    if (types) {
        for (std::uint32_t type : *types) {
            if (auto known = layerOfType(type, atoms)) {
                layer = *known;
                break;
            }
        }
    }
    if (layer == WindowLayer::normal && overrideRedirect) return WindowLayer::raised;
    return layer;
}

}  // namespace sonarel::x11
