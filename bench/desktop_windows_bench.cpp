// Time of one listing of the GNOME Shell and KWin sources on the session bus
// that DBUS_SESSION_BUS_ADDRESS names, as a monitoring helper lists: with
// the connection kept between listings, GNOME Shell's from the extension's
// pushes, KWin's with the script loaded and its pushes followed.
// Run it through desktop_windows.py, which starts the desktop and its windows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "linux/dbus/bus_address.h"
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

void gnomeShell(benchmark::State& state) {
    auto loop = std::make_shared<sonarel::windows::EventLoop>();
    sonarel::gnome_shell::GnomeShellSource source(busAddress(), loop);
    followWith(state, source);
    source.leaveDesktop();
}
BENCHMARK(gnomeShell)->Unit(benchmark::kMillisecond);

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
