#include "posix/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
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

}  // namespace
}  // namespace sonarel::posix
