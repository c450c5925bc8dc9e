#include "posix/termination_signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "posix/console.h"

namespace sonarel::posix {
namespace {

// In a child: the signals taken from the start, a cleanup that says so on
// standard error, then `signal` sent to the whole process.
void endBy(int signal, bool startedIgnored) {
    if (startedIgnored) ::signal(signal, SIG_IGN);
    auto& signals = *new TerminationSignals;
    auto& ending = *new ProcessEnding;
    ending.runBeforeEnd([] { writeWhole(STDERR_FILENO, "cleaned up\n"); });
    signals.endThrough(ending);
    ::kill(::getpid(), signal);
    // A signal taken ends the process on the signals' thread; an ignored
    // one is dropped as it is sent.
    if (!startedIgnored)
        for (;;) ::pause();
    writeWhole(STDERR_FILENO, "still running\n");
    ::_exit(0);
}

class TerminationSignal : public ::testing::TestWithParam<int> {};

TEST_P(TerminationSignal, EndsTheProcessBySignalAfterTheCleanup) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endBy(GetParam(), false), ::testing::KilledBySignal(GetParam()), "^cleaned up\n$");
}

TEST_P(TerminationSignal, StartedIgnoredStaysIgnored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endBy(GetParam(), true), ::testing::ExitedWithCode(0), "^still running\n$");
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) {
                             return info.param == SIGTERM ? "TERM" : info.param == SIGINT ? "INT" : "HUP";
                         });

}  // namespace
}  // namespace sonarel::posix
