// Cost of the Wayland window sources: the inference of owners from app ids
// over the live /proc (what the wlr toplevel source does when the
// toplevels change) and over a 500-process model; and, when the environment
// names a running compositor (WAYLAND_DISPLAY, SWAYSOCK), one-shot listings
// of the wlr toplevels on a new and on the kept connection, one listing of
// their live copy, one sway IPC exchange, and one listing of sway's live
// copy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "linux/procfs/command_name.h"
#include "linux/procfs/process_ids.h"
#include "linux/procfs/process_table.h"
#include "linux/windows/compositor_ipc/sway.h"
#include "linux/windows/event_loop.h"
#include "linux/windows/source_limits.h"
#include "linux/windows/wayland/foreign_toplevel_source.h"
#include "linux/windows/wayland/owner_inference.h"
#include "linux/windows/wayland/wayland_display.h"
#include "support/process_table_model.h"

namespace {

using namespace sonarel;

const std::set<std::string> appIds = {"foot", "org.mozilla.firefox", "org.example.Meet"};

void BM_InferOwners_LiveProc(benchmark::State& state) {
    procfs::ProcProcessTable table;
    std::size_t processes = 0;
    for (auto _ : state) {
        auto pids = procfs::listProcessIds("/proc");
        processes = pids.size();
        benchmark::DoNotOptimize(wayland::inferOwners(
            appIds, pids, table, [](pid_t pid) { return procfs::readCommandName("/proc", pid); }));
    }
    state.counters["processes"] = static_cast<double>(processes);
}
BENCHMARK(BM_InferOwners_LiveProc)->Unit(benchmark::kMillisecond);

void BM_InferOwners_Model500(benchmark::State& state) {
    testing::ProcessTableModel table;
    std::vector<pid_t> pids;
    for (pid_t pid = 100; pid < 600; ++pid) {
        table.setParent(pid, pid % 10 == 0 ? 1 : pid - 1);
        table.setPath(pid, "/usr/lib/app" + std::to_string(pid % 50) + "/app");
        pids.push_back(pid);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(wayland::inferOwners(
            appIds, pids, table, [](pid_t) { return std::optional<std::string>("worker"); }));
    }
}
BENCHMARK(BM_InferOwners_Model500)->Unit(benchmark::kMicrosecond);

// Runs `list` as the benchmark's loop; the counter is the windows of the last listing.
template <typename Listing>
void measureListings(benchmark::State& state, Listing list) {
    std::size_t windows = 0;
    for (auto _ : state) {
        auto found = list();
        windows = found ? found->size() : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["windows"] = static_cast<double>(windows);
}

windows::Reading listOnce(windows::WindowSource& source) {
    source.askForList();
    return source.read(std::chrono::steady_clock::now() + windows::sourceDeadline);
}

std::optional<std::string> waylandSocket() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!display) return std::nullopt;
    return wayland::waylandSocketPath(display, runtime ? std::optional<std::string>(runtime) : std::nullopt);
}

std::unique_ptr<wayland::ForeignToplevelSource> toplevelSource(std::shared_ptr<windows::EventLoop> loop) {
    return std::make_unique<wayland::ForeignToplevelSource>([] { return waylandSocket(); }, std::move(loop));
}

// A one-shot listing on a new connection, as `--once` takes it: connect,
// bind the list, two syncs, and the owners inferred.
void BM_ForeignToplevelFirstListing(benchmark::State& state) {
    auto loop = std::make_shared<windows::EventLoop>();
    if (!waylandSocket() || !listOnce(*toplevelSource(loop)).windows) {
        state.SkipWithError("no compositor with the wlr toplevel list (WAYLAND_DISPLAY)");
        return;
    }
    measureListings(state, [&] { return listOnce(*toplevelSource(loop)).windows; });
}
BENCHMARK(BM_ForeignToplevelFirstListing)->Unit(benchmark::kMillisecond);

// A one-shot listing on the kept connection: one sync.
void BM_ForeignToplevelListing(benchmark::State& state) {
    auto loop = std::make_shared<windows::EventLoop>();
    auto source = toplevelSource(loop);
    if (!waylandSocket() || !listOnce(*source).windows) {
        state.SkipWithError("no compositor with the wlr toplevel list (WAYLAND_DISPLAY)");
        return;
    }
    measureListings(state, [&] { return listOnce(*source).windows; });
}
BENCHMARK(BM_ForeignToplevelListing)->Unit(benchmark::kMillisecond);

// What a monitoring helper's listing costs once the toplevels are followed:
// a copy of the list, and no exchange with the compositor (its liveness
// sync goes out at most once per answerCheckAge, off the listing's path).
void BM_ForeignToplevelLiveListing(benchmark::State& state) {
    auto loop = std::make_shared<windows::EventLoop>();
    auto source = toplevelSource(loop);
    if (!waylandSocket() || !listOnce(*source).windows) {
        state.SkipWithError("no compositor with the wlr toplevel list (WAYLAND_DISPLAY)");
        return;
    }
    source->followDesktop();
    measureListings(state, [&] { return source->read(std::chrono::steady_clock::now()).windows; });
}
BENCHMARK(BM_ForeignToplevelLiveListing)->Unit(benchmark::kMicrosecond);

// A one-shot listing: one exchange with sway on the loop.
void BM_SwayIpcListing(benchmark::State& state) {
    const char* socket = std::getenv("SWAYSOCK");
    auto loop = std::make_shared<windows::EventLoop>();
    auto source = compositor_ipc::makeSwayIpcSource(socket ? socket : "", loop);
    if (!socket || !listOnce(*source).windows) {
        state.SkipWithError("no sway IPC (SWAYSOCK)");
        return;
    }
    measureListings(state, [&] { return listOnce(*source).windows; });
}
BENCHMARK(BM_SwayIpcListing)->Unit(benchmark::kMillisecond);

// What a monitoring helper's listing costs once sway's windows are kept live:
// a copy of the list, and no exchange with sway.
void BM_SwayLiveListing(benchmark::State& state) {
    const char* socket = std::getenv("SWAYSOCK");
    auto loop = std::make_shared<windows::EventLoop>();
    auto source = compositor_ipc::makeSwayIpcSource(socket ? socket : "", loop);
    if (!socket || !listOnce(*source).windows) {
        state.SkipWithError("no sway IPC (SWAYSOCK)");
        return;
    }
    source->followDesktop();
    // The first whole list comes on the loop a moment after subscribing.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    measureListings(state, [&] { return source->read(std::chrono::steady_clock::now()).windows; });
}
BENCHMARK(BM_SwayLiveListing)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
