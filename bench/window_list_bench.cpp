// Time of one listWindows call on the X server named by DISPLAY, with the
// connection kept between calls as the helper keeps it. Run it through
// window_list_bench.py, which sets up the server and 500 windows.
#include <benchmark/benchmark.h>

#include "linux/windows/x11/window_list.h"

namespace {

void listWindows(benchmark::State& state) {
    sonarel::x11::X11WindowList windows;
    if (!windows.listWindows()) {
        state.SkipWithError("no X display");
        return;
    }
    std::size_t count = 0;
    for (auto _ : state) {
        auto list = windows.listWindows();
        benchmark::DoNotOptimize(list);
        count = list ? list->size() : 0;
    }
    state.counters["windows"] = static_cast<double>(count);
}
BENCHMARK(listWindows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
