#include "snapshot/client_sweep.h"

#include "audio/audio_queries.h"
#include "platform/process_table.h"
#include "process/process_lookups.h"
#include "text/character_prefix.h"

namespace sonarel {
namespace {

bool isExcluded(const Options& options, const std::string& bundle, pid_t pid, ProcessLookups& processes) {
    if (!options.selfBundle.empty() && beginsWithCharacters(bundle, options.selfBundle)) return true;
    for (const auto& prefix : options.ignorePrefixes) {
        if (beginsWithCharacters(bundle, prefix)) return true;
    }
    // A process whose ancestry could not be read may be the host's own: it
    // is left out of this sweep rather than reported as somebody else's call.
    if (processes.processTreeMembership(pid, options.selfPid) != TreeMembership::outside) return true;
    return pid == processes.table().getpid();
}

}  // namespace

std::vector<Client> sweepClients(const Options& options, AudioHardware& audio, ProcessLookups& processes) {
    std::vector<Client> clients;
    const auto objects = readObjectIDs(audio, systemObject, kAudioHardwarePropertyProcessObjectList);
    for (const AudioObjectID object : objects) {
        const auto running = readUInt32(audio, object, kAudioProcessPropertyIsRunningInput);
        if (!running || *running != 1) continue;
        const auto pid = readPid(audio, object, kAudioProcessPropertyPID);
        if (!pid || *pid <= 0) continue;

        std::string bundle = readString(audio, object, kAudioProcessPropertyBundleID).value_or("");
        if (bundle.empty()) bundle = processes.bundleIdentifier(*pid);
        std::string exe = processes.executablePath(*pid);

        // The tests see the whole bundle identifier; the record keeps it clipped.
        if (isExcluded(options, bundle, *pid, processes)) continue;

        const pid_t ppid = processes.parentPid(*pid);
        const std::string parentBundle = ppid >= 2 ? processes.bundleIdentifier(ppid) : std::string();
        clients.push_back(
            Client{*pid, ppid, clip(bundle, pathCap), clip(parentBundle, pathCap), clip(exe, pathCap)});
    }
    return clients;
}

}  // namespace sonarel
