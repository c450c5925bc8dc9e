#include "startup/startup.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>

#include "audio/audio_queries.h"
#include "monitor/monitor.h"
#include "output/event_stream.h"
#include "snapshot/window_sweep.h"
#include "startup/one_shot.h"

namespace sonarel {
namespace {

constexpr std::chrono::milliseconds parentWatchPeriod{5000};

// Ends the process once the parent is no longer the one it had at start: a
// dead parent's children are handed to another process. The watch runs for
// the life of the process and holds `monitor` for as long: the main thread,
// which made it, may end in the dispatch loop (libdispatch ends it by
// pthread_exit).
void watchParent(Platform& platform, EventStream& stream, std::shared_ptr<Monitor> monitor) {
    const pid_t parentAtStart = platform.processes.getppid();
    auto timer = platform.dispatch.createTimer(platform.dispatch.globalQueue());
    timer->schedule(parentWatchPeriod, parentWatchPeriod, std::chrono::milliseconds{0});
    ProcessTable& processes = platform.processes;
    timer->setEventHandler([&processes, &stream, parentAtStart, held = std::move(monitor)] {
        if (processes.getppid() == parentAtStart) return;
        stream.diag("parent exited; quitting");
        processes.exit(0);
    });
    timer->resume();
    // A resumed timer keeps running without its handle, for the life of the
    // process.
}

}  // namespace

std::string bannerText(bool processObjects, bool titlesReadable, const Options& options) {
    return std::string("Sonarel helper v1 starting (Vantor call detection); processObjects=") +
           (processObjects ? "true" : "false") + " windowTitles=" + (titlesReadable ? "true" : "false") +
           " selfPid=" + std::to_string(options.selfPid) + " selfBundle=" + options.selfBundle;
}

void runProgram(Platform& platform, EventStream& stream) {
    const Options options = parseOptions(platform.console, platform.processes, stream);
    const bool processObjects = processObjectsAvailable(platform.audio);
    const bool titlesReadable = sweepWindows({}, platform.windows).titlesReadable;

    stream.emit(EventDict{
        {"type", "hello"},
        {"version", std::int64_t{1}},
        {"processObjects", processObjects},
        {"windowTitles", titlesReadable},
        {"selfPid", static_cast<std::int64_t>(options.selfPid)},
        {"startedAt", stream.nowMs()},
    });
    stream.diag(bannerText(processObjects, titlesReadable, options));
    if (platform.greeted) platform.greeted(options.once ? RunMode::oneShot : RunMode::monitoring);

    if (options.once) runOneShot(options, processObjects, platform, stream);

    auto monitor = std::make_shared<Monitor>(options, processObjects, platform, stream);
    monitor->start();
    watchParent(platform, stream, std::move(monitor));
    platform.dispatch.main();
    std::abort();  // not reached: the main loop never returns
}

}  // namespace sonarel
