#pragma once

#include <signal.h>

#include "posix/process_ending.h"

namespace sonarel::posix {

// SIGTERM, SIGINT and SIGHUP, taken by one thread that waits for them rather
// than by a handler, so that the process cleans up before it ends, and then
// ends as the signal's default action would have ended it: the same status
// for whoever waits for the process.
class TerminationSignals {
public:
    // Blocks the signals in the calling thread, and so in every thread it or
    // they start later: construct it first thing in main, before any thread
    // exists. A signal the process was started with ignored is left alone,
    // ignored as before.
    TerminationSignals();

    // Starts the thread that takes the signals (one held back since the
    // constructor comes at once): on the first, `ending` is entered, and the
    // signal is raised again with its default action.
    void endThrough(ProcessEnding& ending);

private:
    sigset_t signals_;
    bool any_ = false;
};

}  // namespace sonarel::posix
