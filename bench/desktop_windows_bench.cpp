// Time of one listing of the GNOME Shell and KWin sources on the session bus
// that DBUS_SESSION_BUS_ADDRESS names, as a monitoring helper lists: GNOME
// Shell's from the extension's pushes, KWin's with the connection kept
// between calls (and the script loaded).
// Run it through desktop_windows.py, which starts the desktop and its windows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "linux/dbus/session_bus.h"
#include "linux/windows/event_loop.h"
#include "linux/windows/gnome_shell/gnome_shell_source.h"
#include "linux/windows/kwin/kwin_script_source.h"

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

// Times `listing`, counting the windows of the last list and the listings
// that had none.
template <typename Listing>
void timeListings(benchmark::State& state, Listing listing) {
    std::size_t count = 0;
    std::size_t missed = 0;
    for (auto _ : state) {
        auto list = listing();
        benchmark::DoNotOptimize(list);
        if (list)
            count = list->size();
        else
            ++missed;
    }
    state.counters["windows"] = static_cast<double>(count);
    state.counters["missed"] = static_cast<double>(missed);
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
    timeListings(state, [&source] { return source.listWindows(); });
}

// While following, a listing copies the last list the extension pushed.
void gnomeShell(benchmark::State& state) {
    auto loop = std::make_shared<sonarel::windows::EventLoop>();
    sonarel::gnome_shell::GnomeShellSource source(busAddress(), loop);
    source.followDesktop();
    const auto listing = [&source] { return source.read(std::chrono::steady_clock::now()).windows; };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!listing() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    timeListings(state, listing);
    source.leaveDesktop();
}
BENCHMARK(gnomeShell)->Unit(benchmark::kMillisecond);

void kwin(benchmark::State& state) {
    sonarel::kwin::KWinScriptSource source(busAddress(), environment("XDG_RUNTIME_DIR").value_or("/tmp"));
    listWith(state, source);
}
BENCHMARK(kwin)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
