#include "linux/windows/wayland/foreign_toplevel_source.h"

#include <set>
#include <utility>

#include "linux/procfs/command_name.h"
#include "linux/procfs/process_ids.h"
#include "linux/windows/wayland/foreign_toplevels.h"
#include "linux/windows/wayland/owner_inference.h"
#include "linux/windows/wayland/wayland_display.h"
#include "linux/windows/source_limits.h"
#include "linux/windows/toplevel_entry.h"
#include "posix/local_socket.h"

namespace sonarel::wayland {

ForeignToplevelSource::ForeignToplevelSource(std::function<std::optional<std::string>()> socketPath,
                                             std::string procRoot)
    : socketPath_(std::move(socketPath)), procRoot_(procRoot), processes_(std::move(procRoot)) {}

ForeignToplevelSource::~ForeignToplevelSource() { disconnect(); }

void ForeignToplevelSource::disconnect() {
    toplevels_.reset();
    display_.reset();
}

// Brings the list up to date: connects when there is no connection (two
// roundtrips: the registry, then the manager's first list), else one
// roundtrip for whatever changed since the last listing.
bool ForeignToplevelSource::refresh() {
    const auto forever = posix::Deadline::max();
    const auto withinLimits = [this]() -> std::optional<std::string> {
        if (!toplevels_->overflowed()) return std::nullopt;
        return "more than " + std::to_string(windows::maxToplevels) + " toplevels";
    };
    if (!display_) {
        auto path = socketPath_();
        if (!path) return false;
        display_ = WaylandDisplay::connect(*path, forever);
        if (!display_) return false;
        toplevels_ = std::make_unique<ForeignToplevels>(display_->get());
        if (!display_->roundtrip(forever, withinLimits)) return false;
    }
    return display_->roundtrip(forever, withinLimits);
}

bool ForeignToplevelSource::plainlyAbsent() const {
    if (display_) return false;
    // Within the wait after a display that offered no toplevel list, a
    // listing gives nothing without connecting.
    if (noListUntil_ && std::chrono::steady_clock::now() < *noListUntil_) return true;
    const auto path = socketPath_();
    return !path || posix::nothingAt(*path);
}

std::optional<std::vector<WindowEntry>> ForeignToplevelSource::listWindows() {
    if (noListUntil_ && std::chrono::steady_clock::now() < *noListUntil_) return std::nullopt;
    noListUntil_.reset();
    if (!refresh()) {
        std::optional<std::string> overLimit = display_ ? display_->overLimit() : std::nullopt;
        disconnect();
        if (overLimit) throw windows::OverLimit(*overLimit);
        return std::nullopt;
    }
    if (!toplevels_->listening()) {
        disconnect();
        noListUntil_ = std::chrono::steady_clock::now() + noToplevelListRetryDelay;
        return std::nullopt;
    }

    const std::vector<Toplevel> toplevels = toplevels_->toplevels();
    std::set<std::string> appIds;
    for (const Toplevel& toplevel : toplevels) {
        if (toplevel.appId && !toplevel.appId->empty()) appIds.insert(*toplevel.appId);
    }
    std::map<std::string, pid_t> owners;
    if (!appIds.empty()) {
        owners = inferOwners(
            appIds, procfs::listProcessIds(procRoot_), processes_,
            [this](pid_t pid) { return procfs::readCommandName(procRoot_, pid); },
            std::chrono::steady_clock::now() + windows::ownerInferenceBudget);
    }

    std::vector<WindowEntry> entries;
    for (const Toplevel& toplevel : toplevels) {
        auto owner = toplevel.appId ? owners.find(*toplevel.appId) : owners.end();
        std::optional<std::int64_t> pid;
        if (owner != owners.end()) pid = owner->second;
        entries.push_back(windows::toplevelEntry(toplevel.title, pid, toplevel.appId));
    }
    return entries;
}

}  // namespace sonarel::wayland
