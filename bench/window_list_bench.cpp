// The X server's window source on the X server named by DISPLAY, as the
// helper runs it. listWindows: one one-shot listing (askForList, then the
// read that waits for it), the connection kept between listings.
// liveListing: one listing while following, as a reporting tick makes it
// (the sync round trip, then a copy of the live list); its CPU time is the
// whole process's, the event loop's thread included. Run it through
// window_list_bench.py, which sets up the server and the windows.
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

#include "linux/windows/event_loop.h"
#include "linux/windows/source_limits.h"
#include "linux/windows/x11/x11_source.h"

namespace {

using sonarel::windows::Clock;

sonarel::windows::Reading listOnce(sonarel::x11::X11Source& source) {
    source.askForList();
    return source.read(Clock::now() + std::chrono::seconds(5));
}

// The source with its connection made and a first list taken; nullptr
// (the benchmark skipped) without a display.
std::unique_ptr<sonarel::x11::X11Source> listedSource(
    benchmark::State& state, const std::shared_ptr<sonarel::windows::EventLoop>& loop) {
    auto source = std::make_unique<sonarel::x11::X11Source>(loop);
    if (listOnce(*source).windows) return source;
    state.SkipWithError("no X display");
    return nullptr;
}

void listWindows(benchmark::State& state) {
    auto loop = std::make_shared<sonarel::windows::EventLoop>();
    auto listed = listedSource(state, loop);
    if (!listed) return;
    auto& source = *listed;
    std::size_t count = 0;
    for (auto _ : state) {
        auto reading = listOnce(source);
        benchmark::DoNotOptimize(reading);
        count = reading.windows ? reading.windows->size() : 0;
    }
    state.counters["windows"] = static_cast<double>(count);
}
BENCHMARK(listWindows)->Unit(benchmark::kMillisecond);

void liveListing(benchmark::State& state) {
    auto loop = std::make_shared<sonarel::windows::EventLoop>();
    auto listed = listedSource(state, loop);
    if (!listed) return;
    auto& source = *listed;
    source.followDesktop();
    // The live copy is there once a listing finds the windows after a sync.
    const auto until = Clock::now() + std::chrono::seconds(5);
    std::size_t count = 0;
    while (Clock::now() < until) {
        auto reading = source.read(Clock::now() + sonarel::windows::sourceDeadline);
        count = reading.windows ? reading.windows->size() : 0;
        if (count > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (auto _ : state) {
        auto reading = source.read(Clock::now() + sonarel::windows::sourceDeadline);
        benchmark::DoNotOptimize(reading);
        count = reading.windows ? reading.windows->size() : 0;
    }
    state.counters["windows"] = static_cast<double>(count);
}
BENCHMARK(liveListing)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
