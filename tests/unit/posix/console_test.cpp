#include "posix/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace sonarel::posix {
namespace {

TEST(PosixConsoleArguments, AreRepairedToUtf8) {
    char program[] = "sonarel";
    char latin1[] = "caf\xE9";
    char fine[] = "--self-bundle";
    char stray[] =
        "\xFF\xFE"
        "x";
    char* argv[] = {program, latin1, fine, stray, nullptr};
    PosixConsole console(4, argv);
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(console.arguments(),
              (std::vector<std::string>{"sonarel", "caf" + fffd, "--self-bundle", fffd + fffd + "x"}));
}

// A full non-blocking pipe makes write(2) write part of the bytes, then
// refuse; every byte still arrives, in order.
TEST(WriteWhole, WritesEverythingThroughPartialWritesOnAFullPipe) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
#ifdef F_SETPIPE_SZ
    // A small pipe fills sooner; where its size is fixed, the payload still
    // overfills it many times over.
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
#endif

    std::string payload;
    for (int i = 0; payload.size() < (1u << 20); ++i) payload += std::to_string(i) + ',';
    payload += '\n';

    std::string received;
    std::thread reader([&] {
        char buffer[1000];
        for (;;) {
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            received.append(buffer, static_cast<std::size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    writeWhole(fds[1], payload);
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(received.size(), payload.size());
    EXPECT_TRUE(received == payload);
}

// Standard output or error into a pipe whose reader is gone, with the
// broken-pipe signal left at its default and ignored (as a host may leave it
// for its children). Standard output ends the process by that signal either
// way, standard error only where the signal is not ignored; an end runs the
// cleanup first.
struct GoneReaderCase {
    const char* name;
    bool signalIgnored;
    bool toStandardError;
    bool ends;
};

class GoneReader : public ::testing::TestWithParam<GoneReaderCase> {};

void writeToAPipeWithoutReader(const GoneReaderCase& c) {
    ::signal(SIGPIPE, c.signalIgnored ? SIG_IGN : SIG_DFL);
    int fds[2];
    if (::pipe(fds) != 0) ::_exit(2);
    ::close(fds[0]);
    char program[] = "sonarel";
    char* argv[] = {program, nullptr};
    const int kept = ::dup(STDERR_FILENO);
    PosixConsole console(1, argv, c.toStandardError ? STDOUT_FILENO : fds[1],
                         c.toStandardError ? fds[1] : STDERR_FILENO);
    console.runBeforeBrokenPipe([kept] { writeWhole(kept, "cleaned up\n"); });
    if (c.toStandardError)
        console.writeErr("[Sonarel] note\n");
    else
        console.writeOut("{}\n");
    writeWhole(kept, "still running\n");
    ::_exit(0);
}

TEST_P(GoneReader, EndsTheProcessAsTheBrokenPipeSignalDoesAfterTheCleanup) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const GoneReaderCase& c = GetParam();
    if (c.ends)
        EXPECT_EXIT(writeToAPipeWithoutReader(c), ::testing::KilledBySignal(SIGPIPE), "^cleaned up\n$");
    else
        EXPECT_EXIT(writeToAPipeWithoutReader(c), ::testing::ExitedWithCode(0), "^still running\n$");
}

INSTANTIATE_TEST_SUITE_P(SignalDisposition, GoneReader,
                         ::testing::Values(GoneReaderCase{"OutputDefault", false, false, true},
                                           GoneReaderCase{"OutputIgnored", true, false, true},
                                           GoneReaderCase{"ErrorDefault", false, true, true},
                                           GoneReaderCase{"ErrorIgnored", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A descriptor open for reading only refuses every write (EBADF, on Linux and
// macOS alike): one diagnostic for the run of failures, another only after a
// write has worked in between.
TEST(PosixConsoleOutput, SaysAFailingStandardOutputOncePerRunOfFailures) {
    const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    int errPipe[2];
    ASSERT_EQ(::pipe(errPipe), 0);
    int okPipe[2];
    ASSERT_EQ(::pipe(okPipe), 0);
    char program[] = "sonarel";
    char* argv[] = {program, nullptr};
    const int out = ::dup(readOnly);
    PosixConsole console(1, argv, out, errPipe[1]);

    console.writeOut("{\"a\":1}\n");
    console.writeOut("{\"a\":2}\n");
    ::dup2(okPipe[1], out);
    console.writeOut("{\"a\":3}\n");
    ::dup2(readOnly, out);
    console.writeOut("{\"a\":4}\n");
    ::close(errPipe[1]);

    std::string err;
    char buffer[512];
    for (ssize_t n; (n = ::read(errPipe[0], buffer, sizeof buffer)) > 0;) err.append(buffer, n);
    const std::string line = std::string("[Sonarel] write to standard output failed: ") +
                             std::strerror(EBADF) + "; events are lost until a write succeeds\n";
    EXPECT_EQ(err, line + line);
    for (int fd : {readOnly, out, errPipe[0], okPipe[0], okPipe[1]}) ::close(fd);
}

}  // namespace
}  // namespace sonarel::posix
