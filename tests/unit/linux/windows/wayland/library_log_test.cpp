/*
 * Checks how log text from libwayland is turned into a message and where it ends up. The first
 * test formats printf-style arguments directly; the second plays a compositor on one end of a
 * socket pair, sends a protocol error by hand and follows its text through the library's log
 * handler and an EventStream to the console.
 */
#include "linux/windows/wayland/library_log.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "output/event_stream.h"
#include "support/console_model.h"
#include "support/virtual_dispatch.h"

namespace sonarel::wayland {
namespace {

// Turns variadic arguments into the va_list that libraryLogMessage takes; va_end may run only
// after the message is built.
std::string format(const char* text, ...) {
    std::va_list args;
    va_start(args, text);
    std::string message = libraryLogMessage(text, args);
    va_end(args);
    return message;
}

TEST(LibraryLogMessage, IsFormattedWithoutItsFinalLineFeed) {
    EXPECT_EQ(format("%s@%u: error %d: %s\n", "wl_display", 1u, 3, "bad"), "wl_display@1: error 3: bad");
    EXPECT_EQ(format("error in client communication (pid %d)\n", 42),
              "error in client communication (pid 42)");
    EXPECT_EQ(format("no line feed"), "no line feed");
    // A long message must come through whole, not cut to some buffer size.
    EXPECT_EQ(format("%s", std::string(5000, 'x').c_str()), std::string(5000, 'x'));
}

// The compositor's end of a connection sends wl_display.error, as a
// compositor does on a protocol error: the text is the compositor's own.
void sendDisplayError(int fd, std::uint32_t code, const std::string& text) {
    std::vector<std::uint32_t> words;
    const std::uint32_t stringBytes = static_cast<std::uint32_t>(text.size() + 1);
    // Strings are sent with their closing NUL and padded to whole 32-bit words: the 32 characters
    // used below make 33 bytes, so 9 words, and a message of 4 * (5 + 9) = 56 bytes.
    const std::uint32_t stringWords = (stringBytes + 3) / 4;
    const std::uint32_t size = 4 * (2 + 1 + 1 + 1 + stringWords);
    // Wire format: the object id 1 of wl_display, then the size in the upper 16 bits with opcode 0
    // in the lower, then the object at fault, the code and the string length.
    words = {1, size << 16 | 0, 1, code, stringBytes};
    std::vector<std::uint32_t> body(stringWords, 0);
    std::memcpy(body.data(), text.c_str(), stringBytes);
    words.insert(words.end(), body.begin(), body.end());
    ASSERT_EQ(::write(fd, words.data(), words.size() * 4), static_cast<ssize_t>(words.size() * 4));
}

TEST(RouteLibraryLog, ACompositorsErrorTextBecomesOneHelperLine) {
    testing::ConsoleModel console;
    testing::VirtualDispatch dispatch;
    EventStream stream(console, dispatch);
    routeLibraryLog([&stream](std::string_view message) { stream.diag(message); });

    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    wl_display* display = wl_display_connect_to_fd(fds[0]);
    ASSERT_NE(display, nullptr);
    sendDisplayError(fds[1], 3, "bad request\n[Other] forged \x1b[31m");
    // The error event is fatal to the connection, so dispatch fails, and the library logs the text
    // while doing so.
    EXPECT_EQ(wl_display_dispatch(display), -1);
    // Also closes fds[0], which the display took over; just the other end is left to close.
    wl_display_disconnect(display);
    ::close(fds[1]);
    // The route holds a reference to stream, so it is taken down before stream goes out of scope.
    routeLibraryLog({});

    EXPECT_EQ(console.errLines(),
              (std::vector<std::string>{"[Sonarel] libwayland: wl_display@1: error 3: bad request\\n[Other] "
                                        "forged \\x1b[31m"}));
}

}  // namespace
}  // namespace sonarel::wayland
