#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/window_list.h"

namespace sonarel::windows {

// Receives one diagnostic message (without the "[Sonarel] " prefix).
using Diagnostic = std::function<void(std::string_view message)>;

// One way of learning a desktop's windows (the X server, a compositor's own
// IPC, a Wayland protocol). Its listWindows gives nullopt when the source is
// not there or did not answer in time; an empty list is an answer.
class WindowSource : public WindowList {
public:
    // How the source is named in diagnostics, e.g. "sway IPC".
    virtual std::string_view name() const = 0;

    // What keeps the source from answering on a desktop it recognises (the
    // desktop runs without the helper's extension, say), for the "windows:"
    // diagnostic; empty otherwise.
    virtual std::string missing() const { return {}; }

    // Undoes what the source set up in the desktop (a script it loaded), as
    // the process ends.
    virtual void leave() {}
};

}  // namespace sonarel::windows
