#include "posix/termination_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include "posix/thread_name.h"

namespace sonarel::posix {

namespace {

[[noreturn]] void endBy(int signal) {
    ::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

}  // namespace

TerminationSignals::TerminationSignals() {
    sigemptyset(&signals_);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&signals_, signal);
        any_ = true;
    }
    if (int error = ::pthread_sigmask(SIG_BLOCK, &signals_, nullptr); error != 0)
        throw std::system_error(error, std::generic_category(), "pthread_sigmask");
}

void TerminationSignals::endThrough(ProcessEnding& ending) {
    if (!any_) return;
    std::thread([signals = signals_, &ending] {
        nameThisThread("signals");
        int signal = 0;
        while (::sigwait(&signals, &signal) != 0) {
        }
        ending.enter();
        endBy(signal);
    }).detach();
}

}  // namespace sonarel::posix
