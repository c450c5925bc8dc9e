#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace sonarel::posix {

// The console of this process: argv repaired to UTF-8, file descriptors 1 and
// 2 written directly (no stdio buffer in between), CLOCK_REALTIME.
//
// Standard output whose reader has gone (EPIPE) ends the process at once, as
// the broken-pipe signal would, also where the parent left that signal
// ignored, after the cleanup given to runBeforeBrokenPipe. A standard error
// whose reader has gone does the same where the signal is not ignored, and
// is passed over where it is, as the signal itself would have. Any other failed write of standard output is said once on
// standard error, until a write succeeds again; the line is lost.
class PosixConsole : public Console {
public:
    PosixConsole(int argc, char** argv, int outFd = 1, int errFd = 2);

    std::vector<std::string> arguments() override { return args_; }
    void writeOut(std::string_view bytes) override;
    void writeErr(std::string_view bytes) override;
    double wallClockSeconds() override;

    // Something to undo outside the process before a closed standard output
    // or error ends it; set before the first write.
    void runBeforeBrokenPipe(std::function<void()> cleanup) { beforeBrokenPipe_ = std::move(cleanup); }

private:
    std::vector<std::string> args_;
    int outFd_;
    int errFd_;
    std::atomic<bool> outFailing_{false};
    std::function<void()> beforeBrokenPipe_;
};

// Writes all of `bytes` to `fd`, resuming after partial writes and signals
// and waiting while a non-blocking descriptor is full. Gives up on any other
// error; returns 0, or the errno of the write that failed.
int writeWhole(int fd, std::string_view bytes);

// Ends the process as the default action of SIGPIPE does: the signal is
// raised with its default disposition and unblocked; should the process
// still live, it exits with the status a shell shows for that death.
[[noreturn]] void endAsBrokenPipe();

}  // namespace sonarel::posix
