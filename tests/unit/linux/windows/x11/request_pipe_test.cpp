#include "linux/windows/x11/request_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "linux/windows/source_limits.h"

namespace sonarel::x11 {
namespace {

// An Xvfb of the test's own, on a display it picks itself (-displayfd), so
// that tests running side by side never share one.
class PrivateXServer {
public:
    PrivateXServer() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string displayFd = std::to_string(fds[1]);
        char* const argv[] = {const_cast<char*>("Xvfb"),
                              const_cast<char*>("-displayfd"),
                              const_cast<char*>(displayFd.c_str()),
                              const_cast<char*>("-nolisten"),
                              const_cast<char*>("tcp"),
                              nullptr};
        posix_spawn_file_actions_t quiet;
        ::posix_spawn_file_actions_init(&quiet);
        ::posix_spawn_file_actions_addclose(&quiet, fds[0]);
        ::posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (::posix_spawnp(&server_, "Xvfb", &quiet, nullptr, argv, environ) != 0) server_ = -1;
        ::posix_spawn_file_actions_destroy(&quiet);
        ::close(fds[1]);
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char c = 0;
        while (server_ > 0 && ::poll(&ready, 1, 10'000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number.push_back(c);
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~PrivateXServer() { kill(); }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool started() const { return !display_.empty(); }
    const std::string& display() const { return display_; }
    void kill() {
        if (server_ <= 0) return;
        ::kill(server_, SIGKILL);
        ::waitpid(server_, nullptr, 0);
        server_ = -1;
    }

private:
    pid_t server_ = -1;
    std::string display_;
};

class RequestPipeTest : public testing::Test {
protected:
    void SetUp() override {
        if (!server.started()) GTEST_SKIP() << "Xvfb cannot be run here";
        c = xcb_connect(server.display().c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, 0, window, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
        pipe.emplace(c);
    }
    void TearDown() override {
        pipe.reset();
        if (c) xcb_disconnect(c);
    }

    // Pumps as the loop would, each time the connection is readable, until
    // `done` or 10 s; false when the connection broke.
    template <class Done>
    bool pumpUntil(Done done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < until) {
            pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&readable, 1, 100);
            if (!pipe->pump([this](const xcb_generic_event_t& e) { log.push_back(nameOf(e)); },
                            [] { return true; }))
                return false;
        }
        return done();
    }

    static std::string nameOf(const xcb_generic_event_t& event) {
        return (event.response_type & 0x7F) == XCB_PROPERTY_NOTIFY ? "changed" : "other event";
    }

    void changeProperty(xcb_connection_t* connection) {
        const char value = 'x';
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            1, &value);
    }
    unsigned getName(xcb_connection_t* connection) {
        return xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 1).sequence;
    }
    // A change, then a question: the change's event comes before the answer.
    unsigned changeThenGetName(xcb_connection_t* connection) {
        changeProperty(connection);
        return getName(connection);
    }
    RequestPipe::OnReply logged(std::string what) {
        return [this, what](RequestPipe::Reply) { log.push_back(what); };
    }

    PrivateXServer server;
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    std::optional<RequestPipe> pipe;
    std::vector<std::string> log;
};

TEST_F(RequestPipeTest, HandsOnEventsAndRepliesInTheOrderTheServerSentThem) {
    auto name = [this](xcb_connection_t* connection) { return getName(connection); };
    pipe->ask(name, logged("reply 1"));
    pipe->ask([this](xcb_connection_t* connection) { return changeThenGetName(connection); }, logged("reply 2"));
    pipe->ask(name, logged("reply 3"));
    pipe->flush();
    ASSERT_TRUE(pumpUntil([&] { return pipe->idle(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"reply 1", "changed", "reply 2", "reply 3"}));
}

TEST_F(RequestPipeTest, AnEventReadTogetherWithALaterReplyComesBeforeIt) {
    pipe->ask([this](xcb_connection_t* connection) { return getName(connection); }, [this](RequestPipe::Reply) {
        log.push_back("reply 1");
        // The event and the next reply arrive while this reply is handled, so
        // that the pipe reads both at once when it looks for that reply.
        pipe->ask([this](xcb_connection_t* connection) { return changeThenGetName(connection); },
                  logged("reply 2"));
        pipe->flush();
        pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&readable, 1, 10'000);
    });
    pipe->flush();
    ASSERT_TRUE(pumpUntil([&] { return pipe->idle(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"reply 1", "changed", "reply 2"}));
}

TEST_F(RequestPipeTest, KeepsAtMostTheBoundOutAndAnswersEveryRequestInOrder) {
    constexpr int count = 3000;
    int sent = 0;
    int answered = 0;
    int mostOut = 0;
    bool inOrder = true;
    for (int i = 0; i < count; ++i) {
        pipe->ask(
            [&](xcb_connection_t* connection) {
                mostOut = std::max(mostOut, ++sent - answered);
                return xcb_get_input_focus(connection).sequence;
            },
            [&, i](RequestPipe::Reply reply) {
                inOrder = inOrder && reply && answered == i;
                ++answered;
            });
    }
    pipe->flush();
    ASSERT_TRUE(pumpUntil([&] { return answered == count; }));
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(mostOut, static_cast<int>(windows::maxRequestsOut));
}

TEST_F(RequestPipeTest, SaysWhenTheServerHasGone) {
    bool answered = false;
    pipe->ask([](xcb_connection_t* connection) { return xcb_get_input_focus(connection).sequence; },
              [&](RequestPipe::Reply) { answered = true; });
    pipe->flush();
    ASSERT_TRUE(pumpUntil([&] { return answered; }));
    server.kill();
    pipe->ask([](xcb_connection_t* connection) { return xcb_get_input_focus(connection).sequence; },
              [](RequestPipe::Reply) {});
    pipe->flush();
    EXPECT_FALSE(pumpUntil([] { return false; }));
}

}  // namespace
}  // namespace sonarel::x11
