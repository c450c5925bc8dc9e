#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "linux/procfs/process_table.h"
#include "linux/windows/plain_source.h"

namespace sonarel::wayland {

class ForeignToplevels;
class WaylandDisplay;

// How soon a display that offered no toplevel list is asked again.
inline constexpr std::chrono::seconds noToplevelListRetryDelay{10};

// The toplevels that a wlroots compositor (sway, labwc, wayfire, river...)
// lists to any client, with owners inferred from their application ids
// (see inferOwners) among the processes under `procRoot`; the owner name is
// the application id. A toplevel whose owner cannot be told is listed
// without a pid; so are all of them when the inference runs past
// ownerInferenceBudget.
// The connection is kept between listings; one that fails is dropped, and
// the next listing connects anew, so a restarted compositor is picked up.
// No connection is kept to a display that offers no toplevel list: it is
// asked again after noToplevelListRetryDelay. A connection that brings more
// than maxToplevels toplevels or more than maxWaylandDescriptors descriptors
// is dropped, and the listing throws windows::OverLimit. `socketPath` names
// the compositor's socket at each listing.
// A plain source: it waits as long as the compositor takes (the desktop's
// guard bounds the wait).
class ForeignToplevelSource : public windows::PlainSource {
public:
    ForeignToplevelSource(std::function<std::optional<std::string>()> socketPath,
                          std::string procRoot = "/proc");
    ~ForeignToplevelSource() override;

    std::optional<std::vector<WindowEntry>> listWindows() override;
    std::string_view name() const override { return "wlr foreign toplevels"; }
    bool plainlyAbsent() const override;

private:
    bool refresh();
    void disconnect();

    std::function<std::optional<std::string>()> socketPath_;
    std::string procRoot_;
    procfs::ProcProcessTable processes_;
    std::unique_ptr<WaylandDisplay> display_;
    std::unique_ptr<ForeignToplevels> toplevels_;
    std::optional<std::chrono::steady_clock::time_point> noListUntil_;
};

}  // namespace sonarel::wayland
