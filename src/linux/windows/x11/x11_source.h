#pragma once

#include <memory>
#include <string>

#include "linux/windows/event_loop.h"
#include "linux/windows/window_source.h"

namespace sonarel::x11 {

// The windows of the X server named by DISPLAY, all of its talking done on
// the shared event loop but the connecting: xcb_connect blocks until the
// server answers its setup, so it runs on a thread of its own, one connect
// at a time, and the connection is then handed to the loop. The connection
// is kept between listings; one that broke gives no list and is made again
// at the next listing, so a restarted server is picked up.
//
// A one-shot listing asks for one whole list and selects no events. While
// following, the source keeps a model of the desktop fed by the server's
// events (the root's structure and properties, every listed window's
// properties), and a listing first makes one round trip, waiting at most
// listingSyncWait, so that the copy holds every event sent before it and
// the answers those events led to; a sync still unanswered from before is
// not waited on again. While a question has been out longer than
// sourceDeadline the reading gives no windows. Owner names fall back to
// <procRoot>/<pid>/comm.
class X11Source final : public windows::WindowSource {
public:
    X11Source(std::shared_ptr<windows::EventLoop> loop, std::string procRoot = "/proc");
    ~X11Source() override;

    std::string_view name() const override { return "X11"; }
    void askForList() override;
    void followDesktop() override;
    windows::Reading read(windows::Clock::time_point deadline) override;

    struct Live;

private:
    std::shared_ptr<windows::EventLoop> loop_;
    std::shared_ptr<Live> live_;
    const bool noDisplay_;  // DISPLAY names no server: xcb would fail at once
    bool following_ = false;
};

}  // namespace sonarel::x11
