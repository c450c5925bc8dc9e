#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "linux/windows/window_source.h"
#include "posix/deadline_worker.h"

namespace sonarel::x11 {

class XSession;

// A healthy local server answers a whole listing in a few milliseconds, a
// busy machine in a few tens; 250 ms leaves ample room for that, stays under
// half the default fast polling interval (500 ms) so that even the one tick
// that meets a freshly frozen server keeps its rhythm, and matches the
// deadline of a compositor's IPC exchange.
inline constexpr std::chrono::milliseconds xListingTimeout{250};

// The window list of the X server named by DISPLAY, over xcb. The
// connection is kept between calls; one that broke is dropped and opened
// again on the next call. Owner names fall back to <procRoot>/<pid>/comm.
//
// The server is never waited on longer than xListingTimeout per call,
// connecting included: the listing runs on a thread of its own. A server
// that misses the deadline has its connection cut and is asked again only in
// the background, without anyone waiting, until it answers; meanwhile the
// calls answer at once with no list. Losing and regaining the display is
// said once each, as a diagnostic.
class X11WindowList : public windows::WindowSource {
public:
    explicit X11WindowList(std::string procRoot = "/proc", windows::Diagnostic diagnostic = {},
                           std::string displayName = "");
    ~X11WindowList() override;

    std::optional<std::vector<WindowEntry>> listWindows() override;
    std::string_view name() const override { return "X11"; }

private:
    void tell(bool reachable, std::string_view why);

    std::shared_ptr<XSession> session_;
    posix::DeadlineWorker worker_;
    windows::Diagnostic diagnostic_;
    std::string displayName_;
    bool waitNext_ = true;           // false after a missed deadline, until a background try has run
    std::optional<bool> reachable_;  // unknown before the first answer
};

}  // namespace sonarel::x11
