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
// not there or did not answer; an empty list is an answer.
//
// A plain source simply blocks until it has its answer; it may throw
// OverLimit (source_limits.h) when its peer sent more than a bound allows.
// The desktop wraps every plain source in a GuardedWindowSource, which
// bounds how long a listing waits for it.
class WindowSource : public WindowList {
public:
    // How the source is named in diagnostics, e.g. "sway IPC".
    virtual std::string_view name() const = 0;

    // The last listWindows call waited a whole deadline in vain. A plain
    // source never does.
    virtual bool missedLastListing() const { return false; }

    // A listing now would plainly find nothing, and change nothing: the
    // source keeps no connection and there is nothing at the socket it would
    // connect to. Known at once without blocking, so that a guard answers
    // for the source without waking its listing thread. Asked only between
    // listings.
    virtual bool plainlyAbsent() const { return false; }

    // Starts a listing that nobody waits for, so that the next listWindows
    // finds the source's state known; a plain source ignores it.
    virtual void listInBackground() {}

    // What keeps the source from answering on a desktop it recognises (the
    // desktop runs without the helper's extension, say), for the "windows:"
    // diagnostic; empty otherwise.
    virtual std::string missing() const { return {}; }

    // From now on, keep a live copy of the desktop's windows from its change
    // events, so that a listing reads the copy instead of asking the desktop.
    // Called once the helper knows it is monitoring; a one-shot run never
    // calls it, and a source that cannot follow changes ignores it.
    virtual void followChanges() {}

    // Why a source that follows changes doubts its copy: the desktop has left
    // a request unanswered past the deadline (it is frozen, say). Its last
    // list still stands. Empty while the desktop answers.
    virtual std::string notAnswering() const { return {}; }

    // Undoes what the source set up in the desktop (a script it loaded), as
    // the process ends.
    virtual void leave() {}
};

}  // namespace sonarel::windows
