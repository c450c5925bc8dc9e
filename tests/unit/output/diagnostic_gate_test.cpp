#include "output/diagnostic_gate.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sonarel {
namespace {

struct Written {
    std::mutex mutex;
    std::vector<std::string> lines;
    DiagnosticGate::Sink sink() {
        return [this](std::string_view message) {
            std::lock_guard lock(mutex);
            lines.emplace_back(message);
        };
    }
    std::vector<std::string> get() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

struct Gate : ::testing::Test {
    Written written;
    DiagnosticGate gate{written.sink()};
    DiagnosticGate::Sink sound = gate.topic();
    DiagnosticGate::Sink windows = gate.topic();
};

TEST_F(Gate, HoldsTheLatestOfEachTopicUntilMonitoringBeginsThenPassesEverything) {
    windows("windows: X11 only");
    sound("sound server connected (pulseaudio 16.1)");
    sound("sound server lost; reconnecting");
    windows("windows: X11 + sway IPC");
    EXPECT_TRUE(written.get().empty());

    gate.open(RunMode::monitoring);
    EXPECT_EQ(written.get(),
              (std::vector<std::string>{"sound server lost; reconnecting", "windows: X11 + sway IPC"}));

    windows("windows: sway IPC");
    windows("windows: sway IPC");
    sound("sound server back (pulseaudio 16.1)");
    EXPECT_EQ(written.get(),
              (std::vector<std::string>{"sound server lost; reconnecting", "windows: X11 + sway IPC",
                                        "windows: sway IPC", "windows: sway IPC",
                                        "sound server back (pulseaudio 16.1)"}));
}

TEST_F(Gate, HoldsEveryNoteBesideTheTopics) {
    DiagnosticGate::Sink recordings = gate.notes();
    recordings("recording by \"a\" reports pid 1");
    sound("sound server connected (pulseaudio 16.1)");
    recordings("recording by \"b\" reports pid 2");
    gate.open(RunMode::monitoring);
    EXPECT_EQ(written.get(), (std::vector<std::string>{"recording by \"a\" reports pid 1",
                                                       "sound server connected (pulseaudio 16.1)",
                                                       "recording by \"b\" reports pid 2"}));
}

TEST_F(Gate, OneShotDropsWhatWasHeldAndEverythingAfter) {
    windows("windows: X11 only");
    gate.open(RunMode::oneShot);
    sound("sound server connected (pulseaudio 16.1)");
    gate.open(RunMode::monitoring);  // only the first counts
    windows("windows: none");
    EXPECT_TRUE(written.get().empty());
}

TEST_F(Gate, MonitoringWithNothingHeldWritesNothingUntilAMessageComes) {
    gate.open(RunMode::monitoring);
    EXPECT_TRUE(written.get().empty());
    gate.open(RunMode::oneShot);  // ignored
    sound("sound server connected (pulseaudio 16.1)");
    EXPECT_EQ(written.get(), (std::vector<std::string>{"sound server connected (pulseaudio 16.1)"}));
}

// A backing that keeps talking on its own thread while the gate opens: what
// is written is in the order it was said, ends with the last message, and
// has no gap after the first one written.
TEST_F(Gate, OpeningWhileABackingTalksKeepsOrderAndLosesNothingAfterIt) {
    constexpr int count = 20000;
    std::thread backing([this] {
        for (int i = 0; i < count; ++i) sound(std::to_string(i));
    });
    std::this_thread::yield();
    gate.open(RunMode::monitoring);
    backing.join();

    const auto lines = written.get();
    ASSERT_FALSE(lines.empty());
    const int first = std::stoi(lines.front());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(count - first));
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(std::stoi(lines[i]), first + static_cast<int>(i));
}

}  // namespace
}  // namespace sonarel
