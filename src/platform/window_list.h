#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sonarel {

// One window as the window server lists it. Every entry may be missing.
struct WindowEntry {
    std::optional<std::int64_t> layer;     // 0 for normal application windows
    bool hasName = false;                  // the name entry is present at all
    std::optional<std::string> name;       // its text, when it is a string
    std::optional<std::int64_t> ownerPid;  // pid of the owning process
    std::optional<std::string> ownerName;  // owning application's name
};

class WindowList {
public:
    virtual ~WindowList() = default;

    // Every window the window server holds, except desktop elements, in its
    // own order; nullopt when no list can be had.
    virtual std::optional<std::vector<WindowEntry>> listWindows() = 0;
};

}  // namespace sonarel
