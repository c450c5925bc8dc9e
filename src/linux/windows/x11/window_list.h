#pragma once

#include <memory>
#include <optional>
#include <string>

#include "linux/windows/plain_source.h"

namespace sonarel::x11 {

class XSession;

// The window list of the X server named by DISPLAY, over xcb. The
// connection is kept between calls; one that broke is dropped and opened
// again on the next call. Owner names fall back to <procRoot>/<pid>/comm.
// A plain source: a call blocks until the server has answered (xcb has no
// timeout); the desktop wraps it in a GuardedWindowSource. Throws
// windows::OverLimit past windows::maxWindowsPerSource windows, before any
// window is asked about.
class X11WindowList : public windows::PlainSource {
public:
    explicit X11WindowList(std::string procRoot = "/proc");
    ~X11WindowList() override;

    std::optional<std::vector<WindowEntry>> listWindows() override;
    std::string_view name() const override { return "X11"; }
    // No connection is held and DISPLAY names no server: xcb would fail at
    // once. A named display is never judged from here, as the server may
    // listen on an abstract socket or over the network.
    bool plainlyAbsent() const override;

private:
    std::unique_ptr<XSession> session_;
};

}  // namespace sonarel::x11
