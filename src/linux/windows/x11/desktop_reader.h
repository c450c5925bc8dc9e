#pragma once

#include <utility>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linux/windows/x11/connection.h"
#include "linux/windows/x11/desktop_model.h"
#include "linux/windows/x11/request_pipe.h"

namespace sonarel::x11 {

// One connection's talk with the X server, on the event loop: it asks the
// server what the model wants, hands the answers and events to the model in
// the server's order, and never waits on the server.
class DesktopReader {
public:
    DesktopReader(std::unique_ptr<X11Connection> connection, std::string procRoot);

    int socket() const { return connection_->socket(); }

    // Starts a model afresh: one whole list, or (following) a live copy kept
    // by the desktop's events. Answers to an earlier model are dropped.
    // Throws windows::OverLimit.
    void begin(bool following);

    // Takes in what the server sent. False when the connection has broken.
    // Throws windows::OverLimit.
    bool pump();

    // A round trip: `answered` is called once the server has answered it, with
    // the number that RequestPipe::settled() takes.
    void sync(std::function<void(std::uint64_t barrier)> answered);
    bool settled(std::uint64_t barrier) const { return pipe_.settled(barrier); }
    bool idle() const { return pipe_.idle(); }

    // The model has every fact its listing needs.
    bool ready() const { return model_ && model_->ready(); }
    bool takeChanged() { return model_ && model_->takeChanged(); }
    // The server has sent an event since the last call.
    bool takeEvented() { return std::exchange(evented_, false); }
    std::vector<WindowEntry> entries() const;

private:
    void advance();
    void send(const Want& want);
    void answer(const Want& want, RequestPipe::Reply reply);
    void onEvent(const xcb_generic_event_t& event);

    std::unique_ptr<X11Connection> connection_;
    const std::string procRoot_;
    RequestPipe pipe_;
    std::unique_ptr<DesktopModel> model_;
    std::uint64_t epoch_ = 0;  // of model_
    bool evented_ = false;
};

}  // namespace sonarel::x11
