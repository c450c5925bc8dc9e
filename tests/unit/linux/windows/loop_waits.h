#pragma once

// Waiting in tests on what the event loop does: the tests wait on what they
// check, generously, so that they hold on a loaded machine.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "linux/windows/event_loop.h"

namespace sonarel::windows {

// Only ends a broken test.
inline constexpr std::chrono::seconds patience{20};

// Waits until `holds` does; false once `patience` has passed.
template <typename Condition>
bool eventually(Condition holds) {
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs `job` on the loop and waits for it.
template <typename Job>
void onLoop(EventLoop& loop, Job job) {
    std::promise<void> done;
    loop.post([&] {
        job();
        done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(patience), std::future_status::ready);
}

}  // namespace sonarel::windows
