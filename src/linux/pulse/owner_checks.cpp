#include "linux/pulse/owner_checks.h"

#include <memory>
#include <string>

#include "linux/procfs/machine_id.h"
#include "linux/pulse/capture_rules.h"
#include "text/utf8.h"

namespace sonarel::pulse {
namespace {

// A program name in a diagnostic: its client's own text, kept short.
constexpr std::size_t nameBytes = 64;

template <typename Map, typename State>
void forgetGone(Map& checked, const State& present) {
    std::erase_if(checked, [&](const auto& entry) { return !present.contains(entry.first); });
}

std::string unmatchedMessage(const procfs::ProcessClaim& claim) {
    std::string name = claim.binary ? repairUtf8(std::string_view(*claim.binary).substr(0, nameBytes))
                                    : std::string("a program that gives no name");
    return "recording by \"" + name + "\" reports pid " + std::to_string(claim.pid) +
           ", which matches no single process here; it counts for deviceRunning but no client is listed "
           "for it";
}

}  // namespace

PulseOwnerChecks::PulseOwnerChecks(Resolve resolve, Report report)
    : resolve_(std::move(resolve)), report_(std::move(report)) {}

PulseOwnerChecks::Resolve PulseOwnerChecks::onThisMachine() {
    auto processes = std::make_shared<procfs::ClaimedProcesses>("/proc", procfs::readMachineId());
    return [processes](const procfs::ProcessClaim& claim, bool acrossNamespaces) {
        return acrossNamespaces ? processes->resolve(claim) : processes->check(claim);
    };
}

std::optional<std::int32_t> PulseOwnerChecks::settle(std::map<std::uint32_t, Checked>& checked,
                                                     std::uint32_t index, const procfs::ProcessClaim& claim,
                                                     bool acrossNamespaces, Outcome& outcome) {
    auto it = checked.find(index);
    if (it == checked.end() || it->second.claim != claim || it->second.result.unreadable) {
        it = checked.insert_or_assign(index, Checked{claim, resolve_(claim, acrossNamespaces)}).first;
    }
    outcome.unreadable = outcome.unreadable || it->second.result.unreadable;
    return it->second.result.pid;
}

PulseOwnerChecks::Outcome PulseOwnerChecks::apply(PulseState& state) {
    Outcome outcome;
    forgetGone(clients_, state.clients);
    forgetGone(streams_, state.sourceOutputs);
    std::erase_if(toldStreams_, [&](std::uint32_t index) { return !state.sourceOutputs.contains(index); });

    // A client's pid is checked as it stands; looking across namespaces is
    // left to its streams, so that clients that come and go (a mixer, a
    // `pactl` call) never cost a walk through /proc.
    for (auto& [index, client] : state.clients) {
        std::optional<std::int32_t> pid;
        auto claim = trustedPid(client.props) ? std::nullopt : processClaim(client.props, nullptr);
        if (claim) {
            pid = settle(clients_, index, *claim, false, outcome);
        } else {
            clients_.erase(index);
        }
        outcome.changed = outcome.changed || pid != client.checkedPid;
        client.checkedPid = pid;
    }

    for (auto& [index, stream] : state.sourceOutputs) {
        auto clientEntry = state.clients.find(stream.client);
        const PulseClient* client = clientEntry == state.clients.end() ? nullptr : &clientEntry->second;
        const bool trusted = trustedPid(stream.props) || (client && trustedPid(client->props));
        auto claim = trusted ? std::nullopt : processClaim(stream.props, client ? &client->props : nullptr);
        std::optional<std::int32_t> pid;
        if (claim) {
            pid = settle(streams_, index, *claim, true, outcome);
            const bool undecided = streams_.at(index).result.unreadable;
            if (!pid && !undecided && capturesMicrophone(stream, state) &&
                toldStreams_.insert(index).second && report_) {
                report_(unmatchedMessage(*claim));
            }
        } else {
            streams_.erase(index);
        }
        outcome.changed = outcome.changed || pid != stream.checkedPid;
        stream.checkedPid = pid;
    }
    return outcome;
}

void PulseOwnerChecks::clear() {
    streams_.clear();
    clients_.clear();
    toldStreams_.clear();
}

}  // namespace sonarel::pulse
