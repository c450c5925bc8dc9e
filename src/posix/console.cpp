#include "posix/console.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "text/utf8.h"

namespace sonarel::posix {

PosixConsole::PosixConsole(int argc, char** argv, int outFd, int errFd) : outFd_(outFd), errFd_(errFd) {
    args_.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) args_.push_back(repairUtf8(argv[i]));
}

namespace {

struct GuardedWrite {
    int error;
    bool wouldHaveEnded;  // the broken-pipe signal came, with its default action
};

// writeWhole with the broken-pipe signal held back in this thread, so that a
// reader gone is an EPIPE to end on after the cleanup, rather than a death
// before it. A signal that came stays held (it ends the process once let
// through); otherwise the thread's signal mask is as before.
GuardedWrite writeHoldingBrokenPipe(int fd, std::string_view bytes) {
    sigset_t pipe;
    sigset_t before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &before);
    const int error = writeWhole(fd, bytes);
    bool signalled = false;
    if (error == EPIPE && !sigismember(&before, SIGPIPE)) {
        // Held back, even an ignored signal is pending; let through, it is
        // dropped.
        struct sigaction action {};
        sigset_t pending;
        signalled = ::sigaction(SIGPIPE, nullptr, &action) == 0 && action.sa_handler != SIG_IGN &&
                    ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
    }
    if (!signalled) ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return {error, signalled};
}

}  // namespace

void PosixConsole::writeOut(std::string_view bytes) {
    const int error = writeHoldingBrokenPipe(outFd_, bytes).error;
    if (error == EPIPE) {
        if (beforeBrokenPipe_) beforeBrokenPipe_();
        endAsBrokenPipe();
    }
    if (error == 0) {
        outFailing_ = false;
    } else if (!outFailing_.exchange(true)) {
        std::string line(diagnosticPrefix);
        line.append("write to standard output failed: ").append(std::strerror(error));
        line.append("; events are lost until a write succeeds\n");
        writeWhole(errFd_, line);
    }
}

// A standard error whose reader is gone ends the process only where the
// signal would have: when it is not ignored.
void PosixConsole::writeErr(std::string_view bytes) {
    if (writeHoldingBrokenPipe(errFd_, bytes).wouldHaveEnded) {
        if (beforeBrokenPipe_) beforeBrokenPipe_();
        endAsBrokenPipe();
    }
}

double PosixConsole::wallClockSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int writeWhole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return errno;
        } else {
            return written < 0 ? errno : EIO;
        }
    }
    return 0;
}

void endAsBrokenPipe() {
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    ::raise(SIGPIPE);
    ::_exit(128 + SIGPIPE);
}

}  // namespace sonarel::posix
