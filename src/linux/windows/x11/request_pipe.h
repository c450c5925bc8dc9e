#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "linux/windows/x11/connection.h"

namespace sonarel::x11 {

// The requests one connection has out, answered on the event loop without
// ever blocking it: each request goes out through its cookie, its reply is
// taken with xcb_poll_for_reply as the connection's descriptor becomes
// readable, and events and replies are handed on in the order the server
// sent them. At most maxRequestsOut requests are unanswered at once (the
// rest wait here), so that a server that stops reading never fills the
// socket and xcb's flush never blocks.
//
// Every request is numbered as it is made. A request made while an answer
// is handled (or after a batch of them, see pump) counts as caused by the
// earliest thing handled, so that settled(n) says whether everything that
// request n's answer and the events before it led to has been answered.
class RequestPipe {
public:
    using Reply = std::unique_ptr<void, FreeReply>;  // nullptr: the request failed
    // Sends the request, and any void request that goes before it; gives the
    // sequence number of the one whose reply counts.
    using Send = std::function<unsigned(xcb_connection_t*)>;
    using OnReply = std::function<void(Reply)>;
    using OnEvent = std::function<void(const xcb_generic_event_t&)>;

    explicit RequestPipe(xcb_connection_t* connection) : connection_(connection) {}

    // Sends the request now, or as soon as fewer than maxRequestsOut are out.
    // Returns its number.
    std::uint64_t ask(Send send, OnReply onReply);

    // Takes in everything the server has sent, in its order: each event to
    // `onEvent`, each reply to its request's handler; then calls `afterBatch`,
    // whose requests count as caused by the earliest thing handled since it
    // last returned true; sends the requests waiting and flushes; again,
    // until nothing more has come. False when the connection has broken.
    bool pump(const OnEvent& onEvent, const std::function<bool()>& afterBatch);

    // The number of the last request made.
    std::uint64_t lastAsked() const { return counter_; }
    // No request caused by request `number` or an earlier one is unanswered.
    bool settled(std::uint64_t number) const;
    bool idle() const { return out_.empty() && waiting_.empty(); }

    // Sends what waits and flushes, when requests were made outside pump().
    void flush();

private:
    struct Ask {
        std::uint64_t number = 0;
        std::uint64_t origin = 0;
        Send send;
        OnReply onReply;
        unsigned sequence = 0;
    };
    struct HeldReply {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
    };

    bool sendWaiting();

    xcb_connection_t* connection_;
    std::deque<Ask> out_;      // sent, in the order sent
    std::deque<Ask> waiting_;  // not sent yet
    std::uint64_t counter_ = 0;
    std::optional<std::uint64_t> origin_;  // while handling: what new requests count as caused by
    std::optional<std::uint64_t>
        unconsumedOrigin_;  // of what was handled since afterBatch last returned true
    std::unique_ptr<xcb_generic_event_t, FreeReply> heldEvent_;
    std::optional<HeldReply> heldReply_;
};

}  // namespace sonarel::x11
