#include "startup/one_shot.h"

#include <cstdlib>

#include "output/event_stream.h"
#include "process/process_lookups.h"
#include "snapshot/client_sweep.h"
#include "snapshot/snapshot_objects.h"
#include "snapshot/window_sweep.h"

namespace sonarel {

void runOneShot(const Options& options, bool processObjects, Platform& platform, EventStream& stream) {
    std::vector<Client> clients;
    if (processObjects) {
        ProcessLookups lookups(platform.processes);
        clients = sweepClients(options, platform.audio, lookups);
    }
    auto [windows, titlesReadable] = sweepWindows(windowInterest(clients), platform.windows);

    stream.emit(clientsEvent({.t = stream.nowMs(),
                              .seq = 1,
                              .reason = "once",
                              .deviceRunning = false,
                              .heartbeat = false,
                              .windowTitles = titlesReadable},
                             clients, windows));
    platform.processes.exit(0);
    std::abort();  // not reached: exit does not return
}

}  // namespace sonarel
