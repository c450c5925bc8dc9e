/*
 * Checks an OwnerCache that remembers which process owns an application id and forgets it when
 * that process ends. The fixture runs the cache on a real event loop, replaces the process scan
 * with tables set by the test and records the ids of each scan. Tests start and kill child
 * processes to trigger the exit watches, then count scans to tell a kept answer from a new search.
 * Work on the cache goes through onLoop, while the tables are shared between two threads under a
 * mutex.
 */
#include "linux/windows/wayland/owner_cache.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <type_traits>

#include "linux/windows/event_loop.h"
#include "linux/windows/source_limits.h"

namespace sonarel::wayland {
namespace {

using namespace std::chrono_literals;
using Owners = std::map<std::string, pid_t>;

// A child that waits to be killed.
pid_t startChild() {
    // The child does nothing but wait, so its end comes when the test chooses.
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    return child;
}

// Reaps the child as well, so on return its pid no longer names a process, not even a zombie.
void endChild(pid_t child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// A cache on a real event loop, watching real pidfds; its scan answers
// `found` and counts the ids it was asked for.
struct OwnerCacheOnLoop : ::testing::Test {
    // Declared first and so destroyed last, after the cache that watches through it.
    windows::EventLoop loop;
    // The scan runs on the loop's thread while the test thread sets found and contenders and reads
    // the scan count.
    std::mutex mutex;
    Owners found;
    std::map<std::string, std::vector<pid_t>> contenders;
    std::vector<std::set<std::string>> scans;
    std::chrono::milliseconds scanTime{0};
    std::atomic<int> ended{0};
    std::unique_ptr<OwnerCache> cache;

    OwnerCacheOnLoop() {
        onLoop([this] {
            cache = std::make_unique<OwnerCache>(
                [this](const std::set<std::string>& appIds, std::chrono::steady_clock::time_point) {
                    // Sleeps before taking the lock, so a slow scan does not hold up the test
                    // thread in setFound.
                    std::this_thread::sleep_for(scanTime);
                    std::lock_guard lock(mutex);
                    scans.push_back(appIds);
                    InferredOwners inferred;
                    for (const auto& id : appIds) {
                        if (found.contains(id)) inferred.owners[id] = found[id];
                        if (contenders.contains(id)) inferred.contenders[id] = contenders[id];
                    }
                    return inferred;
                },
                ExitWatch{[this](int fd, std::function<void()> onReadable) {
                              return loop.watch(fd, std::move(onReadable));
                          },
                          [this](int fd) { loop.unwatch(fd); }});
            // Runs on the loop's thread, hence the atomic counter that the tests poll.
            cache->onOwnerEnded([this] { ++ended; });
        });
    }
    ~OwnerCacheOnLoop() override {
        // The cache drops its watches on the loop's thread while the loop still runs, before the
        // members are destroyed.
        onLoop([this] {
            cache->clear();
            cache.reset();
        });
    }

    // The cache lives on the loop's thread, as the source keeps it.
    template <typename Job>
    std::invoke_result_t<Job> onLoop(Job job) {
        // Blocks until the job has run, which is why jobs may capture locals by reference. It must
        // not be called from the loop's own thread, where get would wait for a task that cannot
        // start. An exception thrown by the job comes out of get.
        std::packaged_task<decltype(job())()> task(std::move(job));
        auto result = task.get_future();
        loop.post([&task] { task(); });
        return result.get();
    }
    Owners ownersOf(std::set<std::string> appIds) {
        return onLoop([&] { return cache->ownersOf(appIds); });
    }
    // Replaces both tables at once, so leaving out rivals also clears the contenders of an earlier
    // call.
    void setFound(Owners owners, std::map<std::string, std::vector<pid_t>> rivals = {}) {
        std::lock_guard lock(mutex);
        found = std::move(owners);
        contenders = std::move(rivals);
    }
    std::size_t scanCount() {
        std::lock_guard lock(mutex);
        return scans.size();
    }
};

bool eventually(const std::function<bool()>& holds) {
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST_F(OwnerCacheOnLoop, KeepsOwnersAndNoOwnersUntilAnIdIsForgotten) {
    const pid_t me = ::getpid();
    setFound({{"org.example.Meet", me}});
    const Owners expected = {{"org.example.Meet", me}};
    EXPECT_EQ(ownersOf({"org.example.Meet", "org.example.Nobody"}), expected);
    // A retitle asks again: nothing is scanned, an id without an owner included.
    EXPECT_EQ(ownersOf({"org.example.Meet", "org.example.Nobody"}), expected);
    EXPECT_EQ(scanCount(), 1u);

    onLoop([&] { cache->forget("org.example.Nobody"); });
    EXPECT_EQ(ownersOf({"org.example.Meet", "org.example.Nobody"}), expected);
    ASSERT_EQ(scanCount(), 2u);
    // The second scan is for the forgotten id alone; the owner already known is not looked for
    // again.
    EXPECT_EQ(scans.back(), std::set<std::string>{"org.example.Nobody"});
}

TEST_F(OwnerCacheOnLoop, AnOwnerThatEndsIsForgottenAndLookedForAgain) {
    const pid_t child = startChild();
    setFound({{"org.example.Meet", child}});
    EXPECT_EQ(ownersOf({"org.example.Meet"}), (Owners{{"org.example.Meet", child}}));
    EXPECT_EQ(onLoop([&] { return cache->watchedOwners(); }), 1);

    // Emptied before the child is killed, so a search set off by its end cannot find it again.
    setFound({});
    endChild(child);
    // The exit is noticed on the loop some time after the kill, so the test has to wait for it.
    ASSERT_TRUE(eventually([&] { return ended == 1; }));
    EXPECT_EQ(onLoop([&] { return cache->watchedOwners(); }), 0);
    EXPECT_EQ(ownersOf({"org.example.Meet"}), Owners{});
    EXPECT_EQ(scanCount(), 2u);
}

TEST_F(OwnerCacheOnLoop, AnAmbiguityIsSettledWhenOneOfItsProcessesEnds) {
    // An application run twice: no owner, until one instance ends.
    const pid_t first = startChild();
    const pid_t second = startChild();
    setFound({}, {{"org.example.Meet", {first, second}}});
    EXPECT_EQ(ownersOf({"org.example.Meet"}), Owners{});
    // Both rivals are watched although neither is the owner, since the end of either can settle
    // the question.
    EXPECT_EQ(onLoop([&] { return cache->watchedOwners(); }), 2);

    setFound({{"org.example.Meet", second}});
    endChild(first);
    ASSERT_TRUE(eventually([&] { return ended == 1; }));
    EXPECT_EQ(ownersOf({"org.example.Meet"}), (Owners{{"org.example.Meet", second}}));
    // Still running as the owner just found, so it has to be ended and reaped here.
    endChild(second);
}

TEST_F(OwnerCacheOnLoop, AProcessEndedBeforeItsWatchHasItsIdLookedForOnceMore) {
    const pid_t child = startChild();
    endChild(child);
    setFound({{"org.example.Meet", child}});
    EXPECT_EQ(ownersOf({"org.example.Meet"}), Owners{});
    // Both scans belong to one call: the first names a process that is already gone, the id is
    // looked for once more, and the second failure ends it there.
    EXPECT_EQ(scanCount(), 2u);
    // Ended again at the second look: nothing kept.
    ownersOf({"org.example.Meet"});
    EXPECT_EQ(scanCount(), 4u);
}

TEST_F(OwnerCacheOnLoop, AScanCutShortKeepsNothing) {
    setFound({{"org.example.Meet", ::getpid()}});
    // The fake scan ignores its deadline and overruns the budget by 20 ms, so its answer counts as
    // cut short and the next call scans again.
    scanTime = windows::ownerInferenceBudget + 20ms;
    ownersOf({"org.example.Meet"});
    ownersOf({"org.example.Meet"});
    EXPECT_EQ(scanCount(), 2u);
}

TEST_F(OwnerCacheOnLoop, OwnersPastTheWatchBoundAreLookedForAtEveryChange) {
    Owners many;
    std::set<std::string> ids;
    // Runs up to and including maxWatchedOwners, which makes one id more than can be watched. They
    // share one pid, yet the watched count still reaches the bound, so ids are counted and not
    // processes.
    for (std::size_t i = 0; i <= windows::maxWatchedOwners; ++i) {
        const std::string id = "org.example.App" + std::to_string(i);
        many[id] = ::getpid();
        ids.insert(id);
    }
    setFound(many);
    EXPECT_EQ(ownersOf(ids), many);
    EXPECT_EQ(onLoop([&] { return cache->watchedOwners(); }), static_cast<int>(windows::maxWatchedOwners));
    EXPECT_EQ(ownersOf(ids), many);
    ASSERT_EQ(scanCount(), 2u);
    // Just the id left without a watch is scanned again; the others are answered from what is
    // kept.
    EXPECT_EQ(scans.back().size(), 1u);
}

}  // namespace
}  // namespace sonarel::wayland
