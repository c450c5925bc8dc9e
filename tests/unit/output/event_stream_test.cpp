#include "output/event_stream.h"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "posix/dispatch.h"
#include "support/console_model.h"
#include "support/virtual_dispatch.h"

namespace sonarel {
namespace {

using testing::ConsoleModel;
using testing::VirtualDispatch;

// Keeps every write in order across both streams, so a test can see which
// came first.
class OrderedConsole : public ConsoleModel {
public:
    struct Write {
        char stream;  // 'o' or 'e'
        std::string bytes;
    };
    void writeOut(std::string_view bytes) override {
        ConsoleModel::writeOut(bytes);
        std::lock_guard lock(mutex_);
        writes_.push_back({'o', std::string(bytes)});
    }
    void writeErr(std::string_view bytes) override {
        ConsoleModel::writeErr(bytes);
        std::lock_guard lock(mutex_);
        writes_.push_back({'e', std::string(bytes)});
    }
    std::vector<Write> writes() {
        std::lock_guard lock(mutex_);
        return writes_;
    }

private:
    std::mutex mutex_;
    std::vector<Write> writes_;
};

EventDict client(std::int64_t pid, std::string exe) {
    return {{"bundle", "com.example.App" + std::to_string(pid)},
            {"exe", std::move(exe)},
            {"parentBundle", "com.example.Parent"},
            {"pid", pid},
            {"ppid", pid + 1000}};
}

EventDict clientsEvent(int clients, std::string exe, std::string title) {
    EventArray list;
    for (int i = 0; i < clients; ++i) list.push_back(client(100 + i, exe));
    return {{"type", "clients"},
            {"t", std::int64_t{1700000000000}},
            {"seq", std::int64_t{3}},
            {"reason", "poll"},
            {"deviceRunning", true},
            {"heartbeat", false},
            {"clients", std::move(list)},
            {"windowTitles", true},
            {"windows", EventArray{EventDict{
                            {"owner", "Call"}, {"pid", std::int64_t{100}}, {"title", std::move(title)}}}}};
}

// A clients event of 64 clients whose serialized text is exactly `size`
// bytes, padded in its window title.
EventDict clientsEventOfSize(std::size_t size) {
    EventDict event = clientsEvent(64, "/usr/lib/example/call-helper", "");
    const std::size_t base = serialize(event)->size();
    event = clientsEvent(64, "/usr/lib/example/call-helper", std::string(size - base, 't'));
    EXPECT_EQ(serialize(event)->size(), size);
    return event;
}

std::string overBudgetDiag(std::size_t bytes) {
    return "[Sonarel] snapshot over budget (" + std::to_string(bytes) +
           " bytes after trimming); titles dropped for this sample\n";
}

struct Fixture : ::testing::Test {
    OrderedConsole console;
    VirtualDispatch dispatch{&console};
    EventStream stream{console, dispatch};
};

using EmitBudget = Fixture;

TEST_F(EmitBudget, EventOfExactlyTheBudgetIsWrittenUnchanged) {
    const EventDict event = clientsEventOfSize(196608);
    stream.emit(event);
    EXPECT_EQ(console.out(), *serialize(event) + "\n");
    EXPECT_EQ(console.err(), "");
}

TEST_F(EmitBudget, OneByteOverIsTrimmedAfterItsDiagnostic) {
    const EventDict event = clientsEventOfSize(196609);
    stream.emit(event);

    // The first 8 clients without their paths, no windows, all else as it was.
    EventDict expected = event;
    auto& clients = std::get<EventArray>(expected["clients"].value);
    clients.resize(8);
    for (auto& c : clients) c["exe"] = "";
    expected["windows"] = EventArray{};
    const std::string line = *serialize(expected);

    const auto writes = console.writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].stream, 'e');
    EXPECT_EQ(writes[0].bytes, overBudgetDiag(line.size()));
    EXPECT_EQ(writes[1].stream, 'o');
    EXPECT_EQ(writes[1].bytes, line + "\n");
}

TEST_F(EmitBudget, TrimmingAddsMissingWindowsAndExeEntries) {
    // Oversized through the clients' paths alone; it has no "windows" entry,
    // and one of the kept clients has no "exe".
    EventArray clients;
    for (int i = 0; i < 25; ++i) clients.push_back(client(i, std::string(10000, 'x')));
    clients[2].entries.erase("exe");
    stream.emit({{"type", "clients"}, {"clients", clients}, {"extra", "kept"}});

    const auto out = ConsoleModel::splitLines(console.out());
    ASSERT_EQ(out.size(), 1u);
    const auto json = nlohmann::json::parse(out[0]);
    EXPECT_EQ(json["windows"], nlohmann::json::array());
    EXPECT_EQ(json["extra"], "kept");
    ASSERT_EQ(json["clients"].size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(json["clients"][i]["pid"], i);
        EXPECT_EQ(json["clients"][i]["exe"], "");
    }
    EXPECT_EQ(console.err(), overBudgetDiag(out[0].size()));
}

TEST_F(EmitBudget, StillTooLargeAfterTrimmingIsDroppedWithOnlyTheDiagnostic) {
    EventDict event = clientsEvent(64, "/bin/x", "t");
    event["reason"] = std::string(200000, 'r');
    stream.emit(event);

    EventDict trimmedEvent = event;
    std::get<EventArray>(trimmedEvent["clients"].value).resize(8);
    for (auto& c : std::get<EventArray>(trimmedEvent["clients"].value)) c["exe"] = "";
    trimmedEvent["windows"] = EventArray{};
    EXPECT_EQ(console.out(), "");
    EXPECT_EQ(console.err(), overBudgetDiag(serialize(trimmedEvent)->size()));
}

TEST_F(EmitBudget, UnserializableEventIsDroppedSilently) {
    stream.emit({{"type", "device"}, {"reason", "bad \xFF byte"}});
    stream.emit(clientsEvent(64, "/bin/\xC0", std::string(200000, 't')));
    EXPECT_EQ(console.out(), "");
    EXPECT_EQ(console.err(), "");
}

TEST(EmitConcurrency, TwoThreadsGiveWholeLinesInEachCallersOrder) {
    // Writes each line in small pieces, giving way between them, so two
    // writes running at once would interleave.
    class PiecewiseConsole : public ConsoleModel {
    public:
        void writeOut(std::string_view bytes) override {
            for (std::size_t at = 0; at < bytes.size(); at += 512) {
                ConsoleModel::writeOut(bytes.substr(at, 512));
                std::this_thread::yield();
            }
        }
    } console;
    posix::ThreadDispatch dispatch;
    EventStream stream(console, dispatch);

    constexpr int perThread = 100;
    auto emitter = [&](std::string who) {
        for (int i = 0; i < perThread; ++i) {
            stream.emit(
                {{"type", "device"}, {"reason", who + std::string(4000, '.')}, {"seq", std::int64_t{i}}});
        }
    };
    std::thread a(emitter, "a");
    std::thread b(emitter, "b");
    a.join();
    b.join();

    const auto lines = console.outLines();
    ASSERT_EQ(lines.size(), 2u * perThread);
    std::map<std::string, std::int64_t> nextSeq{{"a", 0}, {"b", 0}};
    for (const auto& line : lines) {
        const auto json = nlohmann::json::parse(line);  // throws on a broken line
        const std::string who = json["reason"].get<std::string>().substr(0, 1);
        EXPECT_EQ(json["seq"].get<std::int64_t>(), nextSeq[who]++);
    }
}

TEST(EmitConcurrency, LineIsOutWhenEmitReturns) {
    ConsoleModel console;
    posix::ThreadDispatch dispatch;
    EventStream stream(console, dispatch);
    for (int i = 0; i < 50; ++i) {
        stream.emit({{"type", "device"}, {"seq", std::int64_t{i}}});
        ASSERT_EQ(console.outLines().size(), static_cast<std::size_t>(i + 1));
    }
}

struct ClockCase {
    double wallSeconds;
    std::int64_t expectedMs;
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.wallSeconds << "s"; }

class NowMs : public ::testing::TestWithParam<ClockCase> {};

TEST_P(NowMs, TruncatesWallClockMillisecondsTowardZero) {
    ConsoleModel console;
    VirtualDispatch dispatch;
    EventStream stream(console, dispatch);
    console.setWallClockSeconds(GetParam().wallSeconds);
    EXPECT_EQ(stream.nowMs(), GetParam().expectedMs);
}

INSTANTIATE_TEST_SUITE_P(Cases, NowMs,
                         ::testing::Values(ClockCase{1700000000.0, 1700000000000},
                                           ClockCase{1700000000.1239, 1700000000123},
                                           ClockCase{1700000000.1231, 1700000000123}, ClockCase{0.0009, 0},
                                           ClockCase{-0.0009, 0}, ClockCase{-1.5, -1500},
                                           ClockCase{1e300, INT64_MAX}, ClockCase{-1e300, INT64_MIN}));

using Diag = Fixture;

TEST_F(Diag, OutsideTextInAMessageStaysOnItsOwnPrefixedLine) {
    stream.diag("ignoring unknown argument --x\n[Other] forged\r\x1b[31m");
    stream.diag("windows: X11 only");
    const auto writes = console.writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].stream, 'e');
    EXPECT_EQ(writes[0].bytes, "[Sonarel] ignoring unknown argument --x\\n[Other] forged\\r\\x1b[31m\n");
    EXPECT_EQ(writes[1].bytes, "[Sonarel] windows: X11 only\n");
}

TEST(NowMsClock, FollowsTheWallClockBack) {
    ConsoleModel console;
    VirtualDispatch dispatch;
    EventStream stream(console, dispatch);
    console.setWallClockSeconds(1700000100.0);
    const auto before = stream.nowMs();
    console.setWallClockSeconds(1700000000.0);
    EXPECT_EQ(stream.nowMs(), before - 100000);
}

}  // namespace
}  // namespace sonarel
