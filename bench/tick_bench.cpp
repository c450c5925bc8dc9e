// Cost of one monitor tick, on the audio object model and virtual time, with
// a given number of capturing clients: a tick that finds nothing to report,
// and one that reports (sweeping the windows and writing the line). A tick
// without a report over decomposed application ids shows what normalizing
// the client-set key costs. The hand-off of a window listing to its worker
// thread, with an empty job, shows what each source's listing costs a tick
// before it does any work.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <limits>

#include "monitor/monitor.h"
#include "output/event_stream.h"
#include "posix/deadline_worker.h"
#include "support/audio_object_model.h"
#include "support/console_model.h"
#include "support/process_table_model.h"
#include "support/virtual_dispatch.h"
#include "support/window_list_model.h"

namespace sonarel {
namespace {

// Discards what is written, so the figures are the tick's own.
class NullConsole : public testing::ConsoleModel {
public:
    void writeOut(std::string_view) override {}
    void writeErr(std::string_view) override {}
};

struct Rig {
    Rig(int clients, bool reporting, bool decomposed = false) {
        const std::string idStem = decomposed ? "org.e\u0301quipe.App" : "org.example.App";
        for (int i = 0; i < clients; ++i) {
            const pid_t pid = 10000 + i;
            processes.setParent(pid, 2000);
            processes.setPath(pid, "/usr/lib/example/app-" + std::to_string(i));
            audio.addProcess(pid, 1, idStem + std::to_string(i));
        }
        processes.setParent(2000, 1);
        std::vector<WindowEntry> list;
        for (int i = 0; i < 100; ++i) list.push_back(testing::WindowListModel::window(10000 + i, "Window"));
        windows.setWindows(list);
        options.selfPid = 4241;
        options.slowMs = 500;
        // Reporting ticks: the fast window never closes, so every tick with
        // clients reports; with none, each tick is made due by the clock.
        options.fastWindowMs = reporting ? std::numeric_limits<std::int64_t>::max() : 0;
        monitor = std::make_shared<Monitor>(options, true, platform, stream);
        monitor->start();
        dispatch.runUntilIdle();
        audio.notify(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList);
        dispatch.runUntilIdle();
    }

    NullConsole console;
    testing::VirtualDispatch dispatch{nullptr};  // the wall clock stands still unless moved
    testing::AudioObjectModel audio;
    testing::WindowListModel windows;
    testing::ProcessTableModel processes;
    Platform platform{console, dispatch, audio, windows, processes};
    EventStream stream{console, dispatch};
    Options options;
    std::shared_ptr<Monitor> monitor;
};

void BM_TickWithoutReport(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)), false, state.range(1) != 0);
    for (auto _ : state) rig.dispatch.advanceBy(std::chrono::milliseconds(rig.options.slowMs));
}

void BM_TickWithReport(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    Rig rig(clients, true);
    const auto interval = std::chrono::milliseconds(clients == 0 ? rig.options.slowMs : rig.options.fastMs);
    for (auto _ : state) {
        // A heartbeat makes an empty set report.
        if (clients == 0) rig.console.setWallClockSeconds(rig.console.wallClockSeconds() + 10);
        rig.dispatch.advanceBy(interval);
    }
}

// CPU time of the whole process (both threads), in nanoseconds.
std::int64_t processCpuNs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ns = [](const timeval& t) {
        return std::int64_t{t.tv_sec} * 1000000000 + std::int64_t{t.tv_usec} * 1000;
    };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// One listing handed to a worker and waited for, as a window source's guard
// does on every reporting tick; the job itself does nothing.
void BM_WorkerHandOff(benchmark::State& state) {
    posix::DeadlineWorker worker;
    const std::int64_t before = processCpuNs();
    for (auto _ : state) {
        auto outcome = worker.run([] {}, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["process_cpu_ns"] =
        benchmark::Counter(static_cast<double>(processCpuNs() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WorkerHandOff)->UseRealTime();

BENCHMARK(BM_TickWithoutReport)
    ->ArgNames({"clients", "decomposed"})
    ->ArgsProduct({{0, 10, 64, 200}, {0}})
    ->Args({64, 1})
    ->Args({200, 1});
BENCHMARK(BM_TickWithReport)->Arg(0)->Arg(10)->Arg(64)->Arg(200);

}  // namespace
}  // namespace sonarel

BENCHMARK_MAIN();
