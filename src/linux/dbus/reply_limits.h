#pragma once

#include <cstddef>

namespace sonarel::dbus {

// Bounds on a window list that a desktop sends over the bus: far more than
// any desktop shows, and what a peer can make the helper hold at most.
inline constexpr std::size_t windowListJsonLimit = 1024 * 1024;
inline constexpr std::size_t windowListCap = 1024;

}  // namespace sonarel::dbus
