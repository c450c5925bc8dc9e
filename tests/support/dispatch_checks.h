#pragma once

// Checks that hold for every backing of the dispatch service, shared by the
// tests of the thread-based and the libdispatch-based backings.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

#include "platform/dispatch.h"

namespace sonarel::dispatch_checks {

// Waits (bounded, so a fault fails instead of hanging) until `done` holds.
template <typename Predicate>
bool eventually(Predicate done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Four threads submit to one serial queue at once: the items never overlap
// and each submitter's items run in the order it submitted them.
inline void expectSerialQueueRunsItemsInOrder(Dispatch& dispatch) {
    auto queue = dispatch.createSerialQueue("org.sonarel.test.serial");
    constexpr int submitters = 4, perSubmitter = 2000;
    std::vector<int> seen;  // touched only on the queue
    std::atomic<int> inside{0}, overlaps{0};

    std::vector<std::thread> threads;
    for (int s = 0; s < submitters; ++s) {
        threads.emplace_back([&, s] {
            for (int i = 0; i < perSubmitter; ++i) {
                queue->async([&, s, i] {
                    if (inside.fetch_add(1) != 0) overlaps++;
                    seen.push_back(s * perSubmitter + i);
                    inside.fetch_sub(1);
                });
            }
        });
    }
    for (auto& t : threads) t.join();
    queue->sync([] {});

    EXPECT_EQ(overlaps.load(), 0);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(submitters * perSubmitter));
    std::vector<int> last(submitters, -1);
    for (int value : seen) {
        const int s = value / perSubmitter, i = value % perSubmitter;
        EXPECT_EQ(i, last[s] + 1) << "submitter " << s;
        last[s] = i;
    }
}

}  // namespace sonarel::dispatch_checks
