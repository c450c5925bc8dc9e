#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "linux/windows/event_loop.h"
#include "linux/windows/window_source.h"

namespace sonarel::wayland {

// The toplevels that a wlroots compositor (sway, labwc, wayfire, river...)
// lists to any client, with owners inferred from their application ids
// (inferOwners, kept in an OwnerCache) among the processes under
// `procRoot`; the owner name is the application id. A toplevel whose owner
// cannot be told is listed without a pid. All the talking is done on the
// shared event loop, on one connection kept while the compositor is there.
//
// A one-shot listing connects when there is no connection, binds the list
// and takes it once the compositor has answered a sync sent after binding
// (every toplevel it announced then completed by its done); on a kept
// connection, once it has answered one sync. While following, the
// compositor's own events keep the toplevels, and each change goes to the
// live copy with its owners, inferred there and then; a listing copies it,
// and when the compositor has not been heard from for answerCheckAge, sends
// a sync off its own path, so a frozen compositor is noticed. A connection
// that fails is dropped, and a later listing connects anew (`socketPath`
// names the socket at each try). No connection is kept to a display that
// offers no toplevel list: it is asked again after noToplevelListRetryDelay.
// A connection that brings more than maxToplevels toplevels or more than
// maxWaylandDescriptors descriptors is dropped, and the source is over a
// limit until overLimitRetryDelay has passed.
class ForeignToplevelSource final : public windows::WindowSource {
public:
    ForeignToplevelSource(std::function<std::optional<std::string>()> socketPath,
                          std::shared_ptr<windows::EventLoop> loop, std::string procRoot = "/proc");
    ~ForeignToplevelSource() override;

    std::string_view name() const override { return "wlr foreign toplevels"; }
    void askForList() override;
    void followDesktop() override;
    windows::Reading read(windows::Clock::time_point deadline) override;

    struct Live;

private:
    std::shared_ptr<windows::EventLoop> loop_;
    std::shared_ptr<Live> live_;
    bool following_ = false;
};

}  // namespace sonarel::wayland
