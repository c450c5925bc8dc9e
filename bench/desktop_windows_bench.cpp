// Time of one listing of the GNOME Shell and KWin sources on the session bus
// that DBUS_SESSION_BUS_ADDRESS names, with the connection kept between
// calls as the helper keeps it (and, on KWin, the script loaded and its
// pushes followed).
// Run it through desktop_windows.py, which starts the desktop and its windows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "linux/dbus/session_bus.h"
#include "linux/windows/event_loop.h"
#include "linux/windows/gnome_shell/gnome_shell_source.h"
#include "linux/windows/kwin/kwin_script_source.h"
#include "linux/windows/source_limits.h"

namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> busAddress() {
    return sonarel::dbus::sessionBusAddress(environment("DBUS_SESSION_BUS_ADDRESS"),
                                            environment("XDG_RUNTIME_DIR"));
}

void listWith(benchmark::State& state, sonarel::windows::PlainSource& source) {
    // The first listing connects (and on KWin loads the script); a busy
    // desktop may take a few tries.
    std::optional<std::vector<sonarel::WindowEntry>> list;
    for (int attempt = 0; attempt < 20 && !list; ++attempt) list = source.listWindows();
    if (!list) {
        state.SkipWithError("the desktop did not answer");
        return;
    }
    std::size_t count = 0;
    std::size_t missed = 0;
    for (auto _ : state) {
        list = source.listWindows();
        benchmark::DoNotOptimize(list);
        if (list)
            count = list->size();
        else
            ++missed;
    }
    state.counters["windows"] = static_cast<double>(count);
    state.counters["missed"] = static_cast<double>(missed);
}

void gnomeShell(benchmark::State& state) {
    sonarel::gnome_shell::GnomeShellSource source(busAddress());
    listWith(state, source);
}
BENCHMARK(gnomeShell)->Unit(benchmark::kMillisecond);

// A live source: following, as a monitoring helper does; each listing
// copies the live copy.
void followWith(benchmark::State& state, sonarel::windows::WindowSource& source) {
    source.followDesktop();
    const auto read = [&] {
        return source.read(sonarel::windows::Clock::now() + sonarel::windows::sourceDeadline);
    };
    sonarel::windows::Reading reading;
    for (int attempt = 0; attempt < 200 && !reading.windows; ++attempt) {
        reading = read();
        if (!reading.windows) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!reading.windows) {
        state.SkipWithError("the desktop did not answer");
        return;
    }
    std::size_t count = 0;
    std::size_t missed = 0;
    for (auto _ : state) {
        reading = read();
        benchmark::DoNotOptimize(reading);
        if (reading.windows)
            count = reading.windows->size();
        else
            ++missed;
    }
    state.counters["windows"] = static_cast<double>(count);
    state.counters["missed"] = static_cast<double>(missed);
}

void kwin(benchmark::State& state) {
    auto loop = std::make_shared<sonarel::windows::EventLoop>();
    sonarel::kwin::KWinScriptSource source(busAddress(), environment("XDG_RUNTIME_DIR").value_or("/tmp"),
                                           loop);
    followWith(state, source);
    source.leaveDesktop();
}
BENCHMARK(kwin)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
