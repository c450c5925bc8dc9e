#include "linux/pulse/claim_evidence.h"

#include <cerrno>
#include <unordered_set>

#include "linux/procfs/held_sockets.h"
#include "linux/procfs/machine_id.h"
#include "linux/sock_diag/server_connections.h"

namespace sonarel::pulse {
namespace {

// Far more Unix sockets than a desktop session has; a dump that would be
// longer is not read to its end.
constexpr std::size_t maxSockets = 200'000;

bool isResourceFailure(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS;
}

class KernelEvidence : public ClaimEvidence {
public:
    KernelEvidence(std::shared_ptr<const procfs::ClaimedProcesses> processes, std::string serverPath)
        : processes_(std::move(processes)), serverPath_(std::move(serverPath)) {}

    procfs::ClaimedPid check(const procfs::ProcessClaim& claim) override { return processes_->check(claim); }

    ClaimCandidates candidates(const procfs::ProcessClaim& claim,
                               const std::optional<std::string>& appId) override {
        if (!looked_) look();
        if (!clientEnds_) return {{}, unreadable_};
        ClaimCandidates found;
        procfs::ClaimedPid own = processes_->check(claim);
        if (own.unreadable) return {{}, true};
        if (own.pid) add(*own.pid, appId, found);
        if (!found.candidates.empty()) return found;

        auto across = processes_->candidatesAcrossNamespaces(claim);
        for (pid_t pid : across.pids) add(pid, appId, found);
        found.unreadable = found.unreadable || across.unreadable;
        return found;
    }

private:
    // The client ends of the server's connections, read once.
    void look() {
        looked_ = true;
        auto file = sock_diag::socketFileAt(serverPath_.c_str());
        if (!file) return;
        auto sockets = sock_diag::readConnectedUnixSockets(maxSockets);
        if (!sockets) {
            unreadable_ = isResourceFailure(errno);
            return;
        }
        clientEnds_ = sock_diag::clientEndsOf(*sockets, *file);
    }

    void add(pid_t pid, const std::optional<std::string>& appId, ClaimCandidates& found) const {
        procfs::HeldSockets held = procfs::countHeldSockets(processes_->procRoot(), pid, *clientEnds_);
        found.unreadable = found.unreadable || held.unreadable;
        if (held.count == 0) return;
        auto identity = processes_->identity(pid);
        if (!identity) return;
        if (appId && identity->appId && *appId != *identity->appId) return;
        found.candidates.push_back({pid, held.count,
                                    identity->executable + '\n' + std::to_string(identity->user) + '\n' +
                                        identity->appId.value_or("")});
    }

    std::shared_ptr<const procfs::ClaimedProcesses> processes_;
    std::string serverPath_;
    bool looked_ = false;
    bool unreadable_ = false;
    std::optional<std::unordered_set<std::uint32_t>> clientEnds_;
};

}  // namespace

OpenEvidence evidenceOnThisMachine() {
    auto processes = std::make_shared<const procfs::ClaimedProcesses>("/proc", procfs::readMachineId());
    return [processes](const std::string& serverPath) -> std::unique_ptr<ClaimEvidence> {
        return std::make_unique<KernelEvidence>(processes, serverPath);
    };
}

}  // namespace sonarel::pulse
