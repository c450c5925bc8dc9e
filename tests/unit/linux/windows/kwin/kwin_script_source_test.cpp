#include "linux/windows/kwin/kwin_script_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "linux/dbus/private_bus.h"
#include "linux/windows/kwin/fake_kwin.h"
#include "linux/windows/loop_waits.h"
#include "linux/windows/source_limits.h"

namespace sonarel::kwin {
namespace {

using namespace std::chrono_literals;
using windows::eventually;

const std::string oneWindow =
    R"([{"pid":4711,"title":"Weekly sync","class":"org.example.Meet","normal":true}])";

std::string windowsJson(std::size_t count, std::size_t titleBytes = 8) {
    std::string json = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) json += ",";
        json += R"({"pid":4711,"title":")" + std::string(titleBytes, 't') + R"(","class":"x","normal":true})";
    }
    return json + "]";
}

// Voluntary and forced context switches of the event loop's thread so far.
long loopThreadSwitches() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "sonarel-windows") continue;
        long switches = 0;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.find("ctxt_switches:") != std::string::npos)
                switches += std::stol(line.substr(line.find(':') + 1));
        }
        return switches;
    }
    return -1;
}

class KWinScriptSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!daemon.started()) GTEST_SKIP() << "dbus-daemon cannot be run here";
        char folder[] = "/tmp/sonarel-kwin-test-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        scriptDir = folder;
        source = std::make_unique<KWinScriptSource>(daemon.address(), scriptDir, loop);
    }
    void TearDown() override {
        source.reset();
        if (!scriptDir.empty()) std::filesystem::remove_all(scriptDir);
    }

    windows::Reading listing() { return source->read(windows::Clock::now() + windows::sourceDeadline); }
    bool scriptFileThere() {
        for (const auto& entry : std::filesystem::directory_iterator(scriptDir)) {
            if (entry.path().extension() == ".js") return true;
        }
        return false;
    }

    dbus::PrivateBus daemon;
    std::shared_ptr<windows::EventLoop> loop = std::make_shared<windows::EventLoop>();
    std::string scriptDir;
    std::unique_ptr<KWinScriptSource> source;
};

// The script is loaded under a random name, after that name is unloaded,
// from a file only its owner can read, which is gone once it has pushed; it
// stays loaded until the helper leaves.
TEST_F(KWinScriptSourceTest, AOneShotListingLoadsTheScriptTakesItsFirstPushAndLeavesItLoaded) {
    FakeKWin kwin(daemon.address());
    kwin.push(oneWindow);
    source->askForList();
    const auto reading = source->read(windows::Clock::now() + windows::patience);
    ASSERT_TRUE(reading.windows);
    ASSERT_EQ(reading.windows->size(), 1u);
    EXPECT_EQ(reading.windows->front().name, "Weekly sync");
    EXPECT_EQ(reading.windows->front().ownerPid, 4711);

    const auto calls = kwin.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(std::regex_match(calls[0], std::regex("unloadScript sonarel-windows-[0-9a-f]{32}")));
    EXPECT_EQ(calls[1], "loadScript " + calls[0].substr(13));
    EXPECT_EQ(calls[2], "run");
    EXPECT_EQ(kwin.scriptMode(), 0600u);
    EXPECT_TRUE(eventually([&] { return !scriptFileThere(); }));

    source->leaveDesktop();
    EXPECT_EQ(kwin.calls().back(), calls[0]);
}

// An idle helper on a bus without KWin asks the bus nothing at its
// listings, and loads the script as soon as KWin takes its name.
TEST_F(KWinScriptSourceTest, WithoutKWinListingsWakeNothingUntilKWinTakesItsName) {
    source->followDesktop();
    ASSERT_TRUE(eventually([&] {
        const auto reading = listing();
        return !reading.windows && loopThreadSwitches() >= 0;
    }));
    std::this_thread::sleep_for(300ms);  // connected, and told that no one owns the name
    const long before = loopThreadSwitches();
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(listing().windows);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(loopThreadSwitches(), before);

    FakeKWin kwin(daemon.address());
    kwin.push(oneWindow);
    EXPECT_TRUE(eventually([&] {
        const auto reading = listing();
        return reading.windows && reading.windows->size() == 1;
    }));
}

// Whatever KWin pushes is held to the bounds: a push the parser refuses,
// and one so large that the bus connection is dropped before it is read.
TEST_F(KWinScriptSourceTest, APushOverABoundGivesNoListAndNamesTheBound) {
    const struct {
        const char* what;
        std::string push;
        std::string bound;
    } cases[] = {
        {"too many windows", windowsJson(windows::maxWindowsPerSource + 1), "more than 1024 windows"},
        {"a reply too large to parse", windowsJson(1, windows::maxIpcReplyBytes),
         "reply over " + std::to_string(windows::maxIpcReplyBytes) + " bytes"},
        {"a message too large to read", windowsJson(1, windows::maxBusMessageBytes),
         "message over " + std::to_string(windows::maxBusMessageBytes) + " bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fresh = std::make_unique<KWinScriptSource>(daemon.address(), scriptDir, loop);
        source.swap(fresh);
        FakeKWin kwin(daemon.address());
        kwin.push(oneWindow);
        source->followDesktop();
        ASSERT_TRUE(eventually([&] { return listing().windows.has_value(); }));
        kwin.push(c.push);
        windows::Reading reading;
        ASSERT_TRUE(eventually([&] {
            reading = listing();
            return !reading.overLimit.empty();
        }));
        EXPECT_EQ(reading.overLimit, c.bound);
        EXPECT_FALSE(reading.windows);
        source->leaveDesktop();
    }
}

}  // namespace
}  // namespace sonarel::kwin
