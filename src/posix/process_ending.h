#pragma once

#include <functional>
#include <mutex>
#include <thread>

namespace sonarel::posix {

// The one way into the end of the process, whichever ending comes first (an
// exit, a termination signal, standard output closed): the cleanup runs once,
// on the thread of the first ending, which then ends the process. An ending
// that comes later on another thread must leave the end to the first.
class ProcessEnding {
public:
    // What to undo outside the process before it ends. It must bound its own
    // time: every ending waits for it.
    void runBeforeEnd(std::function<void()> cleanup);

    // Called by an ending just before it ends the process. Runs the cleanup
    // and returns true for the first ending, and true again for that one's
    // thread (the cleanup itself ending); false for an ending on another
    // thread after the first, without waiting.
    bool begin();

    // begin(), and for a later ending on another thread, waits for the
    // first to end the process: it never returns then.
    void enter();

private:
    std::mutex mutex_;
    std::function<void()> cleanup_;
    bool begun_ = false;
    std::thread::id ender_;
};

}  // namespace sonarel::posix
