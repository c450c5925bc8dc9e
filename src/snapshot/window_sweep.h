#pragma once

#include <sys/types.h>

#include <set>
#include <vector>

#include "snapshot/records.h"

namespace sonarel {

class WindowList;

struct WindowSweep {
    std::vector<WindowInfo> windows;
    bool titlesReadable = false;
};

// The titled normal windows of the processes in `interest` (at most
// windowTitleCap), and whether window titles can be read at all.
WindowSweep sweepWindows(const std::set<pid_t>& interest, WindowList& windowList);

}  // namespace sonarel
