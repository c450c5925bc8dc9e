#include "linux/windows/event_loop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "linux/windows/loop_waits.h"

namespace sonarel::windows {
namespace {

using namespace std::chrono_literals;

// Threads of this process the loop named (a sanitizer may add threads of its own).
std::size_t loopThreads() {
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "sonarel-windows") ++count;
    }
    return count;
}

struct SocketPair {
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        ours = posix::OwnedFd(fds[0]);
        theirs = posix::OwnedFd(fds[1]);
    }
    posix::OwnedFd ours;
    posix::OwnedFd theirs;
};

TEST(EventLoop, StartsNoThreadUntilItIsGivenAJob) {
    EventLoop loop;
    EXPECT_EQ(loopThreads(), 0u);
    std::thread::id ranOn;
    onLoop(loop, [&] { ranOn = std::this_thread::get_id(); });
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(loopThreads(), 1u);
}

TEST(EventLoop, RunsJobsPostedFromManyThreadsEachOnceInTheOrderEachPostedThem) {
    EventLoop loop;
    std::mutex mutex;
    std::vector<int> ran;
    std::vector<std::thread> posters;
    for (int poster = 0; poster < 4; ++poster) {
        posters.emplace_back([&, poster] {
            for (int i = 0; i < 100; ++i)
                loop.post([&, job = poster * 1000 + i] {
                    std::lock_guard lock(mutex);
                    ran.push_back(job);
                });
        });
    }
    for (auto& poster : posters) poster.join();
    onLoop(loop, [] {});
    std::lock_guard lock(mutex);
    ASSERT_EQ(ran.size(), 400u);
    std::vector<int> last(4, -1);
    for (int job : ran) {
        EXPECT_GT(job % 1000, last[job / 1000]) << job;
        last[job / 1000] = job % 1000;
    }
}

TEST(EventLoop, CallsAWatchedDescriptorsCallbackWhenItIsReadableAndWhenItsPeerHangsUp) {
    EventLoop loop;
    SocketPair pair;
    std::promise<std::string> received;
    std::promise<void> hungUp;
    std::string bytes;
    onLoop(loop, [&] {
        ASSERT_TRUE(loop.watch(pair.ours.get(), [&] {
            char chunk[64];
            const ssize_t count = ::recv(pair.ours.get(), chunk, sizeof(chunk), 0);
            if (count > 0) {
                bytes.append(chunk, static_cast<std::size_t>(count));
                if (bytes == "event") received.set_value(bytes);
            } else if (count == 0) {
                loop.unwatch(pair.ours.get());  // else the hang-up is reported again and again
                hungUp.set_value();
            }
        }));
    });
    ASSERT_EQ(::send(pair.theirs.get(), "event", 5, 0), 5);
    auto text = received.get_future();
    ASSERT_EQ(text.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(text.get(), "event");
    pair.theirs = {};
    EXPECT_EQ(hungUp.get_future().wait_for(patience), std::future_status::ready);
}

TEST(EventLoop, AnUnwatchedDescriptorIsNoLongerReported) {
    EventLoop loop;
    SocketPair pair;
    int calls = 0;
    onLoop(loop, [&] { ASSERT_TRUE(loop.watch(pair.ours.get(), [&] { ++calls; })); });
    onLoop(loop, [&] { loop.unwatch(pair.ours.get()); });
    ASSERT_EQ(::send(pair.theirs.get(), "x", 1, 0), 1);
    // A job posted after the data arrived runs after any callback it woke.
    onLoop(loop, [] {});
    onLoop(loop, [&] { EXPECT_EQ(calls, 0); });
}

TEST(EventLoop, RunsTimersInTheOrderTheyAreDueAndNotOnesCancelled) {
    EventLoop loop;
    std::vector<std::string> ran;
    std::promise<void> last;
    onLoop(loop, [&] {
        loop.after(30ms, [&] {
            ran.push_back("late");
            last.set_value();
        });
        const auto cancelled = loop.after(10ms, [&] { ran.push_back("cancelled"); });
        loop.after(0ms, [&] { ran.push_back("soon"); });
        loop.cancel(cancelled);
    });
    ASSERT_EQ(last.get_future().wait_for(patience), std::future_status::ready);
    onLoop(loop, [&] { EXPECT_EQ(ran, (std::vector<std::string>{"soon", "late"})); });
}

TEST(EventLoop, StopsWhenDestroyedWithDescriptorsStillWatched) {
    SocketPair pair;
    {
        EventLoop loop;
        onLoop(loop, [&] { ASSERT_TRUE(loop.watch(pair.ours.get(), [] {})); });
    }
    SUCCEED();
}

// A stop that comes while the loop wakes for a job still ends the loop.
TEST(EventLoop, StopsWhenDestroyedJustAfterAJobIsPosted) {
    auto stopped = std::make_shared<std::promise<void>>();
    std::thread([stopped] {
        for (int round = 0; round < 4000; ++round) {
            EventLoop loop;
            loop.post([] {});
            // The stop comes at a spread of moments after the loop's wake-up.
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(round % 64);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        stopped->set_value();
    }).detach();
    // A loop that missed its stop never ends: the check fails rather than hangs.
    EXPECT_EQ(stopped->get_future().wait_for(patience * 4), std::future_status::ready);
}

}  // namespace
}  // namespace sonarel::windows
