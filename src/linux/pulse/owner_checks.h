#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "linux/pulse/claim_evidence.h"
#include "linux/pulse/state.h"

namespace sonarel::pulse {

// Decides which process each stream and client is, where the server only
// passes on the pid a client reports for itself (`checkedPid`). Where the
// server knows the peer's pid nothing is checked.
//
// A stream's claim counts only on evidence that a process it names talks to
// the server: the claimed process, or one whose innermost pid is the claimed
// one, must hold a connection to it, and a process claimed by more clients
// than it holds connections is trusted for none of them. Several processes
// that nothing tells apart, each claimed once and only by recordings, are
// each given to one of them. A client's own claim is only checked as it
// stands, and refused where its streams' evidence refutes it.
//
// Evidence is gathered once per new claim, and again for the claims a client
// that comes, goes or changes its claim may touch (one that claims the same,
// or one of their candidates); never per read. A capturing stream left
// without a process is said once, through `report`, naming its program: it
// still runs its input device, but no process is reported for it.
class PulseOwnerChecks {
public:
    using Report = std::function<void(std::string_view message)>;

    explicit PulseOwnerChecks(OpenEvidence openEvidence, Report report = {});

    struct Outcome {
        bool changed = false;     // some checkedPid now reads differently
        bool unreadable = false;  // some check could not read /proc; applying again may decide it
    };

    // The path of the server's socket, for the evidence of who talks to it;
    // empty when it is not a local socket (then no claim is trusted).
    void setServerPath(std::string path);

    // Sets `checkedPid` on every stream and client of `state`.
    Outcome apply(PulseState& state);

    // Forgets every result: a new connection's indices name other objects.
    void clear();

private:
    // A client's index, or a stream's that has no client (above 32 bits).
    using Claimant = std::int64_t;

    struct StreamKey {
        procfs::ProcessClaim claim;
        std::optional<std::string> appId;

        auto operator<=>(const StreamKey&) const = default;
    };

    void gather(const std::map<Claimant, std::set<procfs::ProcessClaim>>& claims,
                const std::set<StreamKey>& keys, Outcome& outcome);

    OpenEvidence openEvidence_;
    Report report_;
    std::string serverPath_;
    std::map<StreamKey, ClaimCandidates> candidates_;
    std::map<procfs::ProcessClaim, procfs::ClaimedPid> asTheyStand_;  // clients' own claims
    std::map<Claimant, std::set<procfs::ProcessClaim>> claimsBy_;     // as of the last apply
    std::map<Claimant, std::set<std::int32_t>> reachedBy_;            // the candidates each claimed
    std::set<std::uint32_t> toldStreams_;
};

// The path of a server's Unix socket in the server string libpulse connected
// to ("unix:/run/user/1000/pulse/native", maybe after "{machine id}"); empty
// for any other kind of server.
std::string unixSocketPath(std::string_view server);

}  // namespace sonarel::pulse
