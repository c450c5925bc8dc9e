#include "linux/windows/compositor_ipc/ipc_source.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "linux/windows/compositor_ipc/niri.h"
#include "linux/windows/loop_waits.h"
#include "linux/windows/source_limits.h"

namespace sonarel::compositor_ipc {
namespace {

using namespace std::chrono_literals;
using windows::eventually;

// A niri on a real local socket: "EventStream" gets {"Ok":"Handled"} and a
// connection kept open for the events the test sends; "Windows" gets the
// windows of the moment, unless the test holds the answers back.
class FakeNiri {
public:
    FakeNiri()
        : path_(std::filesystem::temp_directory_path() / ("sonarel-live-" + std::to_string(::getpid()))) {
        std::filesystem::remove(path_);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(listener_, 16), 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeNiri() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        std::lock_guard lock(mutex_);
        for (int fd : open_) ::close(fd);
        std::filesystem::remove(path_);
    }

    std::string path() const { return path_; }
    void setWindows(std::string titleJson) {
        std::lock_guard lock(mutex_);
        windows_ = std::move(titleJson);
    }
    void holdAnswers(bool hold) {
        std::lock_guard lock(mutex_);
        holding_ = hold;
        if (hold) return;
        for (int fd : held_) answer(fd);
        held_.clear();
    }
    void sendEvent(const std::string& line) {
        std::lock_guard lock(mutex_);
        for (int fd : subscribers_) ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    }
    // Ends every event stream, as a compositor that exits does.
    void endEventStreams() {
        std::lock_guard lock(mutex_);
        for (int fd : subscribers_) {
            ::close(fd);
            open_.erase(std::find(open_.begin(), open_.end(), fd));
        }
        subscribers_.clear();
    }
    int subscribers() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(subscribers_.size());
    }
    int windowRequests() { return windowRequests_; }

private:
    void answer(int fd) {
        const std::string reply = R"({"Ok":{"Windows":[)" + windows_ + "]}}\n";
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(fd);
        open_.erase(std::find(open_.begin(), open_.end(), fd));
    }

    void serve() {
        while (!stopping_) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::string request;
            char c;
            while (::recv(fd, &c, 1, 0) == 1 && c != '\n') request += c;
            std::lock_guard lock(mutex_);
            open_.push_back(fd);
            if (request == "\"EventStream\"") {
                const std::string handled = "{\"Ok\":\"Handled\"}\n";
                ::send(fd, handled.data(), handled.size(), MSG_NOSIGNAL);
                subscribers_.push_back(fd);
            } else {
                ++windowRequests_;
                if (holding_) {
                    held_.push_back(fd);
                } else {
                    answer(fd);
                }
            }
        }
    }

    std::string path_;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> windowRequests_{0};
    std::mutex mutex_;
    std::string windows_;
    bool holding_ = false;
    std::vector<int> subscribers_, held_, open_;
    std::thread thread_;
};

std::string window(int pid, const std::string& title) {
    return R"({"id":)" + std::to_string(pid) + R"(,"pid":)" + std::to_string(pid) +
           R"(,"app_id":"app","title":")" + title + "\"}";
}

std::vector<std::string> titles(const std::optional<std::vector<WindowEntry>>& windows) {
    std::vector<std::string> names;
    if (windows) {
        for (const auto& entry : *windows) names.push_back(entry.name.value_or("?"));
    }
    return names;
}

// One listing as the helper's start-up probe and --once take it.
windows::Reading listOnce(windows::WindowSource& source) {
    source.askForList();
    return source.read(std::chrono::steady_clock::now() + windows::sourceDeadline);
}

// One listing while following: nothing is waited for.
windows::Reading listFollowing(windows::WindowSource& source) {
    return source.read(std::chrono::steady_clock::now());
}

struct LiveNiri : ::testing::Test {
    FakeNiri niri;
    std::shared_ptr<windows::EventLoop> loop = std::make_shared<windows::EventLoop>();
    std::unique_ptr<windows::WindowSource> source = makeNiriIpcSource(niri.path(), loop);

    // Follows the desktop and waits until a listing reads the live copy.
    void goLive() {
        source->followDesktop();
        ASSERT_TRUE(eventually([&] { return niri.subscribers() == 1; }));
        // The copy is live once listings stop asking niri themselves.
        ASSERT_TRUE(eventually([&] {
            const int before = niri.windowRequests();
            listFollowing(*source);
            return niri.windowRequests() == before;
        }));
    }
};

TEST_F(LiveNiri, EachOneShotListingAsksTheCompositorAndSubscribesToNothing) {
    niri.setWindows(window(7, "Call"));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(titles(listOnce(*source).windows), std::vector<std::string>{"Call"});
        EXPECT_EQ(niri.windowRequests(), i);
    }
    EXPECT_EQ(niri.subscribers(), 0);
}

TEST_F(LiveNiri, AWindowEventBringsTheNewListIntoTheCopy) {
    niri.setWindows(window(7, "Call"));
    goLive();
    EXPECT_TRUE(eventually(
        [&] { return titles(listFollowing(*source).windows) == std::vector<std::string>{"Call"}; }));
    niri.setWindows(window(7, "Call") + "," + window(8, "Chat"));
    const int before = niri.windowRequests();
    niri.sendEvent(R"({"WindowOpenedOrChanged":{"window":{"id":8}}})"
                   "\n");
    // The event alone has the list asked for: no listing comes meanwhile.
    ASSERT_TRUE(eventually([&] { return niri.windowRequests() > before; }));
    EXPECT_TRUE(eventually([&] {
        return titles(listFollowing(*source).windows) == std::vector<std::string>{"Call", "Chat"};
    }));
}

TEST_F(LiveNiri, AFrozenCompositorKeepsItsLastListAndIsSaidNotToAnswerUntilItDoes) {
    niri.setWindows(window(7, "Call"));
    goLive();
    niri.holdAnswers(true);
    // A listing asks, off its own path, whether niri still answers.
    EXPECT_TRUE(eventually([&] {
        auto reading = listFollowing(*source);
        EXPECT_EQ(titles(reading.windows), std::vector<std::string>{"Call"});
        return !reading.notAnswering.empty();
    }));
    EXPECT_EQ(listFollowing(*source).notAnswering, "no answer within 250 ms");
    niri.setWindows(window(7, "Thawed"));
    niri.holdAnswers(false);
    EXPECT_TRUE(eventually(
        [&] { return titles(listFollowing(*source).windows) == std::vector<std::string>{"Thawed"}; }));
    EXPECT_EQ(listFollowing(*source).notAnswering, "");
}

TEST_F(LiveNiri, AnEndedEventStreamHasTheListAskedForAtOnce) {
    niri.setWindows(window(7, "Call"));
    goLive();
    const int before = niri.windowRequests();
    niri.endEventStreams();
    // No listing comes meanwhile: a compositor that went away is noticed
    // before the next one, and one still there is asked for its list.
    EXPECT_TRUE(eventually([&] { return niri.windowRequests() > before; }));
}

TEST(IpcSource, ACompositorThatGoesAwayTakesItsCopyWithIt) {
    auto loop = std::make_shared<windows::EventLoop>();
    std::unique_ptr<windows::WindowSource> source;
    {
        FakeNiri niri;
        niri.setWindows(window(7, "Call"));
        source = makeNiriIpcSource(niri.path(), loop);
        source->followDesktop();
        ASSERT_TRUE(eventually([&] { return niri.subscribers() == 1; }));
        ASSERT_TRUE(eventually(
            [&] { return titles(listFollowing(*source).windows) == std::vector<std::string>{"Call"}; }));
    }
    EXPECT_TRUE(eventually([&] { return !listFollowing(*source).windows; }));
}

TEST(IpcSource, AOneShotListingOfNoCompositorEndsAtOnce) {
    auto loop = std::make_shared<windows::EventLoop>();
    auto source = makeNiriIpcSource("/nonexistent-sonarel/niri.sock", loop);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(listOnce(*source).windows);
    EXPECT_LT(std::chrono::steady_clock::now() - start, windows::sourceDeadline);
}

}  // namespace
}  // namespace sonarel::compositor_ipc
