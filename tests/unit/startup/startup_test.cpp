#include "startup/startup.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_queries.h"
#include "output/diagnostic_gate.h"
#include "output/event_stream.h"
#include "support/console_model.h"
#include "support/process_table_model.h"
#include "support/virtual_dispatch.h"

namespace sonarel {
namespace {

using namespace std::chrono_literals;
using testing::ConsoleModel;
using testing::ExitCalled;
using testing::MainLoopEntered;
using testing::ProcessTableModel;
using testing::VirtualDispatch;

// An audio service that answers only whether process objects exist.
class ProcessListAudio : public AudioHardware {
public:
    explicit ProcessListAudio(bool offered) : offered_(offered) {}
    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 std::uint32_t, const void*, std::uint32_t& size) override {
        if (!offered_ || object != systemObject ||
            address.mSelector != kAudioHardwarePropertyProcessObjectList) {
            return kAudioHardwareUnknownPropertyError;
        }
        size = 0;
        return kAudioHardwareNoError;
    }
    OSStatus getPropertyData(AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t, const void*,
                             std::uint32_t&, void*) override {
        return kAudioHardwareUnknownPropertyError;
    }
    OSStatus setPropertyData(AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t, const void*,
                             std::uint32_t, const void*) override {
        return kAudioHardwareNoError;
    }
    OSStatus addPropertyListenerBlock(AudioObjectID, const AudioObjectPropertyAddress&,
                                      std::shared_ptr<DispatchQueue>,
                                      AudioObjectPropertyListenerBlock) override {
        return kAudioHardwareUnknownPropertyError;
    }
    OSStatus removePropertyListenerBlock(AudioObjectID, const AudioObjectPropertyAddress&,
                                         std::shared_ptr<DispatchQueue>,
                                         AudioObjectPropertyListenerBlock) override {
        return kAudioHardwareUnknownPropertyError;
    }

private:
    bool offered_;
};

// A window server with one titled window of another process, or none at
// all. Listing moves the wall clock on, to show what is read after it.
class OneWindowList : public WindowList {
public:
    OneWindowList(bool readable, ConsoleModel& console) : readable_(readable), console_(console) {}
    std::optional<std::vector<WindowEntry>> listWindows() override {
        console_.setWallClockSeconds(console_.wallClockSeconds() + 0.25);
        if (!readable_) return std::nullopt;
        return std::vector<WindowEntry>{{0, true, "Inbox", 31337, "Mail"}};
    }

private:
    bool readable_;
    ConsoleModel& console_;
};

struct Program {
    Program(std::vector<std::string> args, bool processObjects, bool titles)
        : console(withPath(std::move(args))), audio(processObjects), windows(titles, console) {
        console.setWallClockSeconds(1700000000.0);
        processes.setPid(9999);  // a child of the host, 4242
        processes.setParentOfSelf(4242);
    }
    static std::vector<std::string> withPath(std::vector<std::string> args) {
        args.insert(args.begin(), "sonarel");
        return args;
    }

    // Runs the program up to the point where it ends (status returned) or
    // parks the main thread (nullopt).
    std::optional<int> run() {
        try {
            runProgram(platform, stream);
        } catch (const ExitCalled& exited) {
            return exited.status;
        } catch (const MainLoopEntered&) {
            return std::nullopt;
        }
    }
    // Moves time on; the status if the process ended meanwhile.
    std::optional<int> advance(std::chrono::milliseconds span) {
        try {
            dispatch.advanceBy(span);
        } catch (const ExitCalled& exited) {
            return exited.status;
        }
        return std::nullopt;
    }

    ConsoleModel console;
    VirtualDispatch dispatch{&console};
    ProcessListAudio audio;
    OneWindowList windows;
    ProcessTableModel processes;
    Platform platform{console, dispatch, audio, windows, processes};
    EventStream stream{console, dispatch};
};

struct GreetingCase {
    std::string name;
    std::vector<std::string> args;
    bool processObjects;
    bool titles;
    std::string hello;
    std::vector<std::string> errLines;
};

void PrintTo(const GreetingCase& c, std::ostream* os) { *os << c.name; }

class Greeting : public ::testing::TestWithParam<GreetingCase> {};

const std::string opening = "[Sonarel] Sonarel helper v1 starting (Vantor call detection); processObjects=";

// The probes move the clock by 0.25 s, so "startedAt" is 1700000000250.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, Greeting, ::testing::Values(
    GreetingCase{"objects_without_titles", {"--self-pid", "501", "--once"}, true, false,
        R"({"processObjects":true,"selfPid":501,"startedAt":1700000000250,"type":"hello","version":1,"windowTitles":false})",
        {opening + "true windowTitles=false selfPid=501 selfBundle="}},
    GreetingCase{"titles_without_objects_and_a_bundle",
        {"--once", "--self-bundle", "com.example.Host", "--self-pid", "-3"}, false, true,
        R"({"processObjects":false,"selfPid":-3,"startedAt":1700000000250,"type":"hello","version":1,"windowTitles":true})",
        {opening + "false windowTitles=true selfPid=-3 selfBundle=com.example.Host"}},
    GreetingCase{"parent_pid_by_default_and_unknown_arguments_first", {"-v", "--once", "extra"}, false, false,
        R"({"processObjects":false,"selfPid":4242,"startedAt":1700000000250,"type":"hello","version":1,"windowTitles":false})",
        {"[Sonarel] ignoring unknown argument -v", "[Sonarel] ignoring unknown argument extra",
         opening + "false windowTitles=false selfPid=4242 selfBundle="}}
), [](const auto& info) { return info.param.name; });
// clang-format on

TEST_P(Greeting, HelloIsTheFirstLineAndTheBannerFollows) {
    const auto& c = GetParam();
    Program program(c.args, c.processObjects, c.titles);
    EXPECT_EQ(program.run(), 0);
    const auto lines = program.console.outLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.hello);
    EXPECT_EQ(program.console.errLines(), c.errLines);
}

TEST(Monitoring, HelloComesFirstAndTheMainThreadParks) {
    Program program({"--self-pid", "77"}, true, true);
    EXPECT_EQ(program.run(), std::nullopt);
    program.dispatch.runUntilIdle();
    const auto lines = program.console.outLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(nlohmann::json::parse(lines[0])["type"], "hello");
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_NE(nlohmann::json::parse(lines[i])["type"], "hello");
}

// A window server whose every listing says, through its own diagnostic sink,
// which sources answered, as the desktop's backing does.
class TalkativeWindowList : public WindowList {
public:
    explicit TalkativeWindowList(DiagnosticGate::Sink say) : say_(std::move(say)) {}
    std::optional<std::vector<WindowEntry>> listWindows() override {
        say_("windows: X11 only (listing " + std::to_string(++listings_) + ")");
        return std::vector<WindowEntry>{};
    }

private:
    DiagnosticGate::Sink say_;
    int listings_ = 0;
};

struct GateCase {
    std::string name;
    std::vector<std::string> args;
    std::vector<RunMode> told;
    std::vector<std::string> errLines;  // after the banner
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class BackingDiagnostics : public ::testing::TestWithParam<GateCase> {};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, BackingDiagnostics, ::testing::Values(
    GateCase{"one_shot_writes_none", {"-v", "--once"}, {RunMode::oneShot}, {}},
    GateCase{"monitoring_writes_the_latest_after_the_banner", {"-v"}, {RunMode::monitoring},
             {"[Sonarel] windows: X11 only (listing 1)", "[Sonarel] input devices bound: 0 of 0",
              "[Sonarel] windows: X11 only (listing 2)"}}
), [](const auto& info) { return info.param.name; });
// clang-format on

// The backings' diagnostics pass a gate that main opens when the program
// says it has greeted: the banner comes first, and a one-shot run adds
// nothing to the command line's lines and the banner.
TEST_P(BackingDiagnostics, WaitForTheBannerAndFollowTheRunMode) {
    const auto& c = GetParam();
    Program program(c.args, true, true);
    DiagnosticGate gate([&program](std::string_view message) { program.stream.diag(message); });
    TalkativeWindowList windows(gate.topic());
    Platform platform{program.console, program.dispatch, program.audio, windows, program.processes};
    std::vector<RunMode> told;
    std::size_t linesWhenTold = 0;
    platform.greeted = [&](RunMode mode) {
        told.push_back(mode);
        linesWhenTold = program.console.errLines().size();
        gate.open(mode);
    };
    try {
        runProgram(platform, program.stream);
    } catch (const ExitCalled& exited) {
        EXPECT_EQ(exited.status, 0);
    } catch (const MainLoopEntered&) {
        program.dispatch.runUntilIdle();  // the monitor's first tick lists windows again
    }

    EXPECT_EQ(told, c.told);
    const auto lines = program.console.errLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(linesWhenTold, 2u);
    EXPECT_EQ(lines[0], "[Sonarel] ignoring unknown argument -v");
    EXPECT_TRUE(lines[1].starts_with(opening)) << lines[1];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), c.errLines);
}

// The main loop may end the main thread (libdispatch's does), and with it the
// frame of runProgram: here the model's main loop leaves that frame by an
// exception. The monitor made there goes on: its first report and a
// heartbeat ten seconds later still come.
TEST(Monitoring, GoesOnAfterTheMainThreadHasLeftTheProgram) {
    Program program({"--self-pid", "77"}, false, true);
    ASSERT_EQ(program.run(), std::nullopt);
    ASSERT_EQ(program.advance(12s), std::nullopt);
    std::vector<std::pair<std::string, bool>> reports;
    for (const auto& line : program.console.outLines()) {
        const auto event = nlohmann::json::parse(line);
        if (event["type"] == "clients") reports.emplace_back(event["reason"], event["heartbeat"]);
    }
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[0], std::make_pair(std::string("initial"), false));
    EXPECT_EQ(reports[1], std::make_pair(std::string("poll"), true));
}

struct WatchCase {
    std::string name;
    std::vector<std::string> args;
    std::optional<std::int64_t> parentDiesAtMs;
    std::optional<std::int64_t> exitAtMs;  // nullopt: still running after a minute
};

void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }

class ParentWatch : public ::testing::TestWithParam<WatchCase> {};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, ParentWatch, ::testing::Values(
    WatchCase{"parent_alive", {}, std::nullopt, std::nullopt},
    WatchCase{"self_pid_other_than_parent_is_not_watched", {"--self-pid", "777"}, std::nullopt, std::nullopt},
    WatchCase{"death_noticed_at_first_look", {"--self-pid", "777"}, 1000, 5000},
    WatchCase{"death_noticed_at_next_look", {}, 12001, 15000},
    WatchCase{"death_just_before_a_look", {}, 9999, 10000}
), [](const auto& info) { return info.param.name; });
// clang-format on

TEST_P(ParentWatch, EndsWithStatusZeroAtTheFirstLookAfterTheParentIsGone) {
    const auto& c = GetParam();
    Program program(c.args, true, true);
    ASSERT_EQ(program.run(), std::nullopt);

    std::optional<int> status;
    std::int64_t endedAt = -1;
    for (std::int64_t ms = 1; ms <= 60000 && !status; ++ms) {
        if (c.parentDiesAtMs && ms == *c.parentDiesAtMs) program.processes.setParentOfSelf(1);
        status = program.advance(1ms);
        endedAt = program.dispatch.nowMs();
    }
    if (!c.exitAtMs) {
        EXPECT_EQ(status, std::nullopt);
        return;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(endedAt, *c.exitAtMs);
    EXPECT_EQ(program.console.errLines().back(), "[Sonarel] parent exited; quitting");
}

// A parent already gone when the watch reads it: the new parent is the one
// watched, so nothing changes afterwards.
TEST(ParentWatchStart, ParentGoneBeforeTheWatchStartsIsNeverNoticed) {
    class ParentDiesDuringStartup : public ProcessTableModel {
    public:
        pid_t getppid() override { return calls_++ == 0 ? 4242 : 1; }

    private:
        int calls_ = 0;
    };
    ConsoleModel console({"sonarel"});
    VirtualDispatch dispatch(&console);
    ProcessListAudio audio(true);
    OneWindowList windows(true, console);
    ParentDiesDuringStartup processes;
    Platform platform{console, dispatch, audio, windows, processes};
    EventStream stream(console, dispatch);

    EXPECT_THROW(runProgram(platform, stream), MainLoopEntered);
    EXPECT_EQ(nlohmann::json::parse(console.outLines().at(0))["selfPid"], 4242);
    EXPECT_NO_THROW(dispatch.advanceBy(60s));
}

}  // namespace
}  // namespace sonarel
