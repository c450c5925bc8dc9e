#include "linux/pulse/owner_checks.h"

#include <algorithm>
#include <string>
#include <vector>

#include "linux/pulse/capture_rules.h"
#include "text/utf8.h"

namespace sonarel::pulse {
namespace {

// A program name in a diagnostic: its client's own text, kept short.
constexpr std::size_t nameBytes = 64;

std::string unmatchedMessage(const procfs::ProcessClaim& claim) {
    std::string name = claim.binary ? repairUtf8(std::string_view(*claim.binary).substr(0, nameBytes))
                                    : std::string("a program that gives no name");
    return "recording by \"" + name + "\" reports pid " + std::to_string(claim.pid) +
           ", which matches no single process here; it counts for deviceRunning but no client is listed "
           "for it";
}

template <typename Map, typename Present>
void keepOnly(Map& map, const Present& present) {
    std::erase_if(map, [&](const auto& entry) { return !present.contains(entry.first); });
}

}  // namespace

std::string unixSocketPath(std::string_view server) {
    if (server.starts_with('{')) {
        auto end = server.find('}');
        if (end == std::string_view::npos) return {};
        server.remove_prefix(end + 1);
    }
    if (server.starts_with("unix:")) server.remove_prefix(5);
    return server.starts_with('/') ? std::string(server) : std::string();
}

PulseOwnerChecks::PulseOwnerChecks(OpenEvidence openEvidence, Report report)
    : openEvidence_(std::move(openEvidence)), report_(std::move(report)) {}

void PulseOwnerChecks::setServerPath(std::string path) {
    if (path == serverPath_) return;
    serverPath_ = std::move(path);
    candidates_.clear();
}

// Reads the evidence for the stream claims that are new, undecided, or that
// a claimant which changed may touch; and checks clients' claims as they
// stand where they are new.
void PulseOwnerChecks::gather(const std::map<Claimant, std::set<procfs::ProcessClaim>>& claims,
                              const std::set<StreamKey>& keys, Outcome& outcome) {
    std::set<procfs::ProcessClaim> touchedClaims;
    std::set<std::int32_t> touchedPids;
    using Claims = std::set<procfs::ProcessClaim>;
    auto touch = [&](Claimant claimant, const Claims* now) {
        auto before = claimsBy_.find(claimant);
        const Claims* earlier = before == claimsBy_.end() ? nullptr : &before->second;
        for (const Claims* set : {now, earlier}) {
            if (!set) continue;
            for (const auto& claim : *set) {
                touchedClaims.insert(claim);
                touchedPids.insert(claim.pid);
            }
        }
        if (auto reached = reachedBy_.find(claimant); reached != reachedBy_.end()) {
            touchedPids.insert(reached->second.begin(), reached->second.end());
        }
    };
    for (const auto& [claimant, set] : claims) {
        auto before = claimsBy_.find(claimant);
        if (before == claimsBy_.end() || before->second != set) touch(claimant, &set);
    }
    for (const auto& [claimant, set] : claimsBy_) {
        if (!claims.contains(claimant)) touch(claimant, nullptr);
    }

    std::unique_ptr<ClaimEvidence> evidence;
    auto view = [&]() -> ClaimEvidence& {
        if (!evidence) evidence = openEvidence_(serverPath_);
        return *evidence;
    };
    keepOnly(candidates_, keys);
    for (const StreamKey& key : keys) {
        auto it = candidates_.find(key);
        bool stale = it == candidates_.end() || it->second.unreadable || touchedClaims.contains(key.claim) ||
                     std::any_of(it->second.candidates.begin(), it->second.candidates.end(),
                                 [&](const ClaimCandidate& c) { return touchedPids.contains(c.pid); });
        if (stale) {
            candidates_.insert_or_assign(
                key, serverPath_.empty() ? ClaimCandidates{} : view().candidates(key.claim, key.appId));
        }
        outcome.unreadable = outcome.unreadable || candidates_.at(key).unreadable;
    }

    std::set<procfs::ProcessClaim> present;
    for (const auto& [claimant, set] : claims) present.insert(set.begin(), set.end());
    keepOnly(asTheyStand_, present);
    for (const auto& claim : present) {
        auto it = asTheyStand_.find(claim);
        if (it == asTheyStand_.end() || it->second.unreadable) {
            it = asTheyStand_.insert_or_assign(claim, view().check(claim)).first;
        }
        outcome.unreadable = outcome.unreadable || it->second.unreadable;
    }
}

PulseOwnerChecks::Outcome PulseOwnerChecks::apply(PulseState& state) {
    Outcome outcome;
    std::erase_if(toldStreams_, [&](std::uint32_t index) { return !state.sourceOutputs.contains(index); });

    // Every claim, by who makes it: a client through its own properties and
    // its streams'.
    struct StreamClaim {
        std::uint32_t index;
        Claimant claimant;
        StreamKey key;
    };
    std::vector<StreamClaim> streamClaims;
    std::map<Claimant, procfs::ProcessClaim> clientClaims;
    std::map<Claimant, std::set<procfs::ProcessClaim>> claims;
    for (const auto& [index, client] : state.clients) {
        if (trustedPid(client.props)) continue;
        if (auto claim = processClaim(client.props, nullptr)) {
            clientClaims.emplace(index, *claim);
            claims[index].insert(*claim);
        }
    }
    for (const auto& [index, stream] : state.sourceOutputs) {
        auto clientEntry = state.clients.find(stream.client);
        const PulseClient* client = clientEntry == state.clients.end() ? nullptr : &clientEntry->second;
        if (trustedPid(stream.props) || (client && trustedPid(client->props))) continue;
        auto claim = processClaim(stream.props, client ? &client->props : nullptr);
        if (!claim) continue;
        Claimant claimant = client ? Claimant(stream.client) : (Claimant(1) << 32) + index;
        streamClaims.push_back({index, claimant, {*claim, streamBundle(stream, client)}});
        claims[claimant].insert(*claim);
    }
    std::set<StreamKey> keys;
    for (const auto& stream : streamClaims) keys.insert(stream.key);
    gather(claims, keys, outcome);

    // Who claims each candidate, and how many connections it holds.
    std::map<std::int32_t, std::set<Claimant>> claimedBy;
    std::map<std::int32_t, int> connections;
    std::set<procfs::ProcessClaim> examined;
    for (const auto& [key, found] : candidates_) {
        examined.insert(key.claim);
        for (const auto& candidate : found.candidates) connections[candidate.pid] = candidate.connections;
    }
    for (const auto& stream : streamClaims) {
        for (const auto& candidate : candidates_.at(stream.key).candidates) {
            claimedBy[candidate.pid].insert(stream.claimant);
        }
    }
    for (const auto& [claimant, claim] : clientClaims) {
        if (auto pid = asTheyStand_.at(claim).pid) claimedBy[*pid].insert(claimant);
        for (const auto& [key, found] : candidates_) {
            if (key.claim != claim) continue;
            for (const auto& candidate : found.candidates) claimedBy[candidate.pid].insert(claimant);
        }
    }
    std::set<Claimant> recording;
    std::map<Claimant, std::set<StreamKey>> keysBy;
    for (const auto& stream : streamClaims) {
        if (capturesMicrophone(state.sourceOutputs.at(stream.index), state))
            recording.insert(stream.claimant);
        keysBy[stream.claimant].insert(stream.key);
    }
    auto trusted = [&](std::int32_t pid) {
        auto held = connections.find(pid);
        return held != connections.end() && claimedBy[pid].size() <= static_cast<std::size_t>(held->second);
    };

    // A stream's process.
    auto decide = [&](const StreamClaim& stream) -> std::optional<std::int32_t> {
        const auto& found = candidates_.at(stream.key).candidates;
        if (found.size() == 1) {
            return trusted(found.front().pid) ? std::optional(found.front().pid) : std::nullopt;
        }
        if (found.empty()) return std::nullopt;
        // Processes nothing tells apart: when each is claimed, and only by
        // recordings, each recording is given one. Whichever pairing is
        // true, the same processes record.
        std::set<Claimant> claimants;
        for (const auto& candidate : found) {
            if (candidate.identity != found.front().identity) return std::nullopt;
            claimants.insert(claimedBy[candidate.pid].begin(), claimedBy[candidate.pid].end());
        }
        // Each claimant records, and says the same of itself (application
        // id included), so no pairing would report something else.
        if (claimants.size() != found.size() ||
            !std::all_of(claimants.begin(), claimants.end(), [&](Claimant c) {
                return recording.contains(c) && keysBy[c] == std::set<StreamKey>{stream.key};
            })) {
            return std::nullopt;
        }
        auto position = std::distance(claimants.begin(), claimants.find(stream.claimant));
        return found[static_cast<std::size_t>(position)].pid;
    };

    for (const auto& stream : streamClaims) {
        PulseSourceOutput& output = state.sourceOutputs.at(stream.index);
        std::optional<std::int32_t> pid = decide(stream);
        const bool undecided = candidates_.at(stream.key).unreadable;
        if (!pid && !undecided && capturesMicrophone(output, state) &&
            toldStreams_.insert(stream.index).second && report_) {
            report_(unmatchedMessage(stream.key.claim));
        }
        outcome.changed = outcome.changed || pid != output.checkedPid;
        output.checkedPid = pid;
    }
    std::set<std::uint32_t> claiming;
    for (const auto& stream : streamClaims) claiming.insert(stream.index);
    for (auto& [index, stream] : state.sourceOutputs) {
        if (!claiming.contains(index)) {
            outcome.changed = outcome.changed || stream.checkedPid.has_value();
            stream.checkedPid = std::nullopt;
        }
    }

    // A client's own claim as it stands, unless the evidence gathered for a
    // stream's claim refutes it.
    for (auto& [index, client] : state.clients) {
        std::optional<std::int32_t> pid;
        if (auto claim = clientClaims.find(index); claim != clientClaims.end()) {
            pid = asTheyStand_.at(claim->second).pid;
            if (pid && (connections.contains(*pid) ? !trusted(*pid) : examined.contains(claim->second))) {
                pid = std::nullopt;
            }
        }
        outcome.changed = outcome.changed || pid != client.checkedPid;
        client.checkedPid = pid;
    }

    claimsBy_ = std::move(claims);
    reachedBy_.clear();
    for (const auto& [pid, claimants] : claimedBy) {
        for (Claimant claimant : claimants) reachedBy_[claimant].insert(pid);
    }
    return outcome;
}

void PulseOwnerChecks::clear() {
    candidates_.clear();
    asTheyStand_.clear();
    claimsBy_.clear();
    reachedBy_.clear();
    toldStreams_.clear();
}

}  // namespace sonarel::pulse
