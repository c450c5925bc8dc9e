#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linux/procfs/claimed_process.h"

namespace sonarel::pulse {

// A process that may have made a claim and holds connections to the sound
// server.
struct ClaimCandidate {
    std::int32_t pid = 0;
    int connections = 0;   // how many it holds, at least one
    std::string identity;  // equal for processes that nothing tells apart (program, user, app id)

    bool operator==(const ClaimCandidate&) const = default;
};

struct ClaimCandidates {
    std::vector<ClaimCandidate> candidates;  // in ascending pid order
    bool unreadable = false;                 // as for procfs::ClaimedPid: asking again may decide it

    bool operator==(const ClaimCandidates&) const = default;
};

// What this machine says, at one moment, about the processes behind the pids
// that clients report for themselves.
class ClaimEvidence {
public:
    virtual ~ClaimEvidence() = default;

    // The claimed pid as it stands (procfs::ClaimedProcesses::check).
    virtual procfs::ClaimedPid check(const procfs::ProcessClaim& claim) = 0;

    // The processes holding a connection to the sound server that may have
    // made `claim`: the claimed pid itself when it fits and holds one, else
    // those whose innermost pid it is. One whose sandbox names an
    // application id other than `appId` (when both exist) is left out.
    // Without a view of the server's connections there is none.
    virtual ClaimCandidates candidates(const procfs::ProcessClaim& claim,
                                       const std::optional<std::string>& appId) = 0;
};

// Opens a view of the connections to the server listening at `serverPath`;
// it is read at its first use.
using OpenEvidence = std::function<std::unique_ptr<ClaimEvidence>(const std::string& serverPath)>;

// The evidence of this machine: the kernel's socket diagnostics and /proc.
OpenEvidence evidenceOnThisMachine();

}  // namespace sonarel::pulse
