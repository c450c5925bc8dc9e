#include "posix/process_ending.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace sonarel::posix {
namespace {

TEST(ProcessEnding, EndingsRacingOnManyThreadsCleanUpOnceAndOnlyTheFirstEnds) {
    ProcessEnding ending;
    std::atomic<int> cleanups{0};
    std::atomic<bool> release{false};
    ending.runBeforeEnd([&] {
        ++cleanups;
        // Still cleaning up while the others arrive.
        while (!release) std::this_thread::yield();
    });
    std::atomic<int> ends{0};
    std::atomic<int> later{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (ending.begin())
                ++ends;
            else
                ++later;
        });
    }
    // The seven later endings are told so while the first still cleans up.
    while (later < 7) std::this_thread::yield();
    release = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(ends, 1);
}

TEST(ProcessEnding, AnEndingFromWithinTheCleanupPassesOnAtOnce) {
    ProcessEnding ending;
    int cleanups = 0;
    bool inner = false;
    ending.runBeforeEnd([&] {
        ++cleanups;
        inner = ending.begin();
    });
    EXPECT_TRUE(ending.begin());
    EXPECT_TRUE(inner);
    EXPECT_EQ(cleanups, 1);
    // The first ending's thread asking again (an exit after a signal's
    // cleanup, say) is let through, without a second cleanup.
    EXPECT_TRUE(ending.begin());
    EXPECT_EQ(cleanups, 1);
}

TEST(ProcessEnding, WithoutCleanupAnEndingStillPasses) {
    ProcessEnding ending;
    EXPECT_TRUE(ending.begin());
}

}  // namespace
}  // namespace sonarel::posix
