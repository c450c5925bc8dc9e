#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string_view>

#include "linux/procfs/claimed_process.h"
#include "linux/pulse/state.h"

namespace sonarel::pulse {

// Checks the pids that streams and clients report for themselves against the
// process table, and keeps each result with its stream or client
// (`checkedPid`). A check runs once per stream or client and per change of
// what it reports, never per read; only a stream's pid that fails its check
// is looked for across pid namespaces. Where the server knows the peer's pid
// nothing is checked.
//
// A capturing stream whose pid names no process for sure is said once,
// through `report`, naming its program: it still runs its input device, but
// no process is reported for it.
class PulseOwnerChecks {
public:
    // Resolves a claim: its own pid when it checks out, else (with
    // `acrossNamespaces`) the one process whose innermost pid it is.
    using Resolve =
        std::function<procfs::ClaimedPid(const procfs::ProcessClaim& claim, bool acrossNamespaces)>;
    using Report = std::function<void(std::string_view message)>;

    explicit PulseOwnerChecks(Resolve resolve, Report report = {});

    // The checks on this machine's /proc.
    static Resolve onThisMachine();

    struct Outcome {
        bool changed = false;     // some checkedPid now reads differently
        bool unreadable = false;  // some check could not read /proc; applying again may decide it
    };

    // Sets `checkedPid` on every stream and client of `state`, checking only
    // those that are new, report something new, or could not be read before.
    Outcome apply(PulseState& state);

    // Forgets every result: a new connection's indices name other objects.
    void clear();

private:
    struct Checked {
        procfs::ProcessClaim claim;
        procfs::ClaimedPid result;
    };

    std::optional<std::int32_t> settle(std::map<std::uint32_t, Checked>& checked, std::uint32_t index,
                                       const procfs::ProcessClaim& claim, bool acrossNamespaces,
                                       Outcome& outcome);

    Resolve resolve_;
    Report report_;
    std::map<std::uint32_t, Checked> streams_;
    std::map<std::uint32_t, Checked> clients_;
    std::set<std::uint32_t> toldStreams_;
};

}  // namespace sonarel::pulse
