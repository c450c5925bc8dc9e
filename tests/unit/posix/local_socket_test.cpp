/*
 * Exercises the local-socket client functions against a small one-connection server that runs on
 * its own thread. A test gives Listener an answer function, calls exchangeOnLocalSocket with a
 * rule that decides when the reply is whole, and compares what comes back. Values written on the
 * server thread are read after finish() has joined it. The remaining tests cover failed
 * connections and the lookup that tells a missing path from an existing one.
 */
#include "posix/local_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace sonarel::posix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A listening local socket in a private folder; `serve` runs on a thread
// for the one connection it accepts.
class Listener {
public:
    Listener() {
        std::string pattern = (fs::temp_directory_path() / "sonarel-socket-XXXXXX").string();
        // mkdtemp writes the unique name over the X characters in place, so it needs the string's
        // writable buffer.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        folder_ = pattern;
        path_ = (folder_ / "s").string();
        fd_ = OwnedFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // copy adds no terminator; the zeroed address and the byte held back by the - 1 provide
        // it.
        path_.copy(address.sun_path, sizeof(address.sun_path) - 1);
        // Listening begins in the constructor, so a client can connect before the server thread
        // has reached accept; the connection waits in the backlog.
        if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd_.get(), 4) != 0) {
            throw std::runtime_error("bind/listen");
        }
    }
    ~Listener() {
        // Joins first, because the thread uses fd_ and destroying a std::thread that is still
        // joinable would end the process.
        finish();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Accepts one connection, reads the request, then hands the connection to `answer`.
    void serve(std::function<void(int connection, const std::string& request)> answer) {
        server_ = std::thread([this, answer = std::move(answer)] {
            OwnedFd connection(::accept(fd_.get(), nullptr, nullptr));
            char buffer[256];
            ssize_t count = ::recv(connection.get(), buffer, sizeof(buffer), 0);
            // recv gives 0 when the peer has closed and -1 on failure; both become an empty
            // request instead of a huge length.
            answer(connection.get(), std::string(buffer, count > 0 ? count : 0));
        });
    }

    // Waits for the server thread to end.
    void finish() {
        // The check makes a second call harmless: tests may call this themselves, and the
        // destructor calls it again.
        if (server_.joinable()) server_.join();
    }

    const std::string& path() const { return path_; }

private:
    fs::path folder_;
    std::string path_;
    OwnedFd fd_;
    std::thread server_;
};

// Ignores the flag for an ended connection, so a reply cut off before its newline does not count
// as whole.
bool endsAtNewline(std::string_view received, bool) { return received.find('\n') != std::string_view::npos; }

Deadline soon() { return std::chrono::steady_clock::now() + 2s; }

TEST(LocalSocket, SendsTheRequestAndReadsUntilTheReplyIsWhole) {
    Listener listener;
    std::string seen;
    listener.serve([&seen](int connection, const std::string& request) {
        seen = request;
        ::send(connection, "hel", 3, MSG_NOSIGNAL);
        std::this_thread::sleep_for(20ms);
        ::send(connection, "lo\nmore", 7, MSG_NOSIGNAL);
        std::this_thread::sleep_for(200ms);  // still open: the reply was whole before the end
    });
    auto reply = exchangeOnLocalSocket(listener.path(), "ask\n", endsAtNewline, soon(), 1024);
    // Joining the server thread makes seen safe to read here.
    listener.finish();
    ASSERT_TRUE(reply);
    // Compares six characters because the bytes after the newline may arrive in the same read as
    // the end of the reply.
    EXPECT_EQ(reply->substr(0, 6), "hello\n");
    EXPECT_EQ(seen, "ask\n");
}

TEST(LocalSocket, AReplyEndedByClosingIsWholeWhenTheRuleSaysSo) {
    Listener listener;
    listener.serve([](int connection, const std::string&) { ::send(connection, "[]", 2, MSG_NOSIGNAL); });
    // The reply has no newline; this rule waits for the close, which comes once the answer
    // function has returned.
    auto reply = exchangeOnLocalSocket(
        listener.path(), "j/clients", [](std::string_view, bool ended) { return ended; }, soon(), 1024);
    EXPECT_EQ(reply, "[]");
}

TEST(LocalSocket, FailsWithoutAWholeReply) {
    struct Case {
        const char* name;
        std::function<void(int)> answer;
        std::size_t limit;
    };
    // The silent peer sleeps 600 ms against a deadline of 300 ms, and the last reply has its
    // newline but is 11 bytes against a limit of 8.
    const Case cases[] = {
        {"peer closes half-way", [](int c) { ::send(c, "half", 4, MSG_NOSIGNAL); }, 1024},
        {"peer never answers", [](int) { std::this_thread::sleep_for(600ms); }, 1024},
        {"reply over the limit", [](int c) { ::send(c, "0123456789\n", 11, MSG_NOSIGNAL); }, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Listener for each case, since one serves a single connection. Its destructor also
        // waits for the answer, which uses c.
        Listener listener;
        listener.serve([&c](int connection, const std::string&) { c.answer(connection); });
        auto deadline = std::chrono::steady_clock::now() + 300ms;
        EXPECT_FALSE(exchangeOnLocalSocket(listener.path(), "ask\n", endsAtNewline, deadline, c.limit));
    }
}

TEST(LocalSocket, NoConnectionWithoutAListener) {
    EXPECT_FALSE(connectLocalSocket("/nonexistent-sonarel/socket", soon()));
    EXPECT_FALSE(connectLocalSocket("", soon()));
    // At 205 characters, this path exceeds the 108 bytes that sun_path holds on Linux.
    EXPECT_FALSE(connectLocalSocket("/tmp/" + std::string(200, 'x'), soon()));
    EXPECT_FALSE(exchangeOnLocalSocket("/nonexistent-sonarel/socket", "ask\n", endsAtNewline, soon(), 1024));
}

// Only a lookup that says "does not exist" counts as nothing there.
TEST(LocalSocket, NothingAtOnlyWhereThePathDoesNotExist) {
    Listener listener;
    const fs::path folder = fs::path(listener.path()).parent_path();
    EXPECT_FALSE(nothingAt(listener.path()));
    EXPECT_FALSE(nothingAt(folder.string()));
    EXPECT_TRUE(nothingAt((folder / "gone").string()));
    // Here the lookup fails because a parent is not a directory, which counts as nothing there
    // too.
    EXPECT_TRUE(nothingAt(listener.path() + "/below-a-socket"));
    EXPECT_TRUE(nothingAt("/nonexistent-sonarel/socket"));
    std::error_code ignored;
    // The lookup follows the link to its missing target. The error can be ignored: without the
    // link, the path would not exist either.
    fs::create_symlink(folder / "gone", folder / "dangling", ignored);
    EXPECT_TRUE(nothingAt((folder / "dangling").string()));
}

}  // namespace
}  // namespace sonarel::posix
