#include "linux/windows/x11/request_pipe.h"

#include <xcb/xcbext.h>

#include <algorithm>

#include "linux/windows/source_limits.h"

namespace sonarel::x11 {
namespace {

// Sequence numbers wrap; what matters is which came first.
bool sentNoLaterThan(unsigned request, unsigned other) { return static_cast<int>(request - other) <= 0; }

}  // namespace

std::uint64_t RequestPipe::ask(Send send, OnReply onReply) {
    const std::uint64_t number = ++counter_;
    waiting_.push_back({number, origin_.value_or(number), std::move(send), std::move(onReply), 0});
    return number;
}

bool RequestPipe::settled(std::uint64_t number) const {
    auto earlier = [number](const Ask& ask) { return ask.origin <= number; };
    return std::none_of(out_.begin(), out_.end(), earlier) &&
           std::none_of(waiting_.begin(), waiting_.end(), earlier);
}

bool RequestPipe::sendWaiting() {
    bool sent = false;
    while (!waiting_.empty() && out_.size() < windows::maxRequestsOut) {
        Ask ask = std::move(waiting_.front());
        waiting_.pop_front();
        ask.sequence = ask.send(connection_);
        out_.push_back(std::move(ask));
        sent = true;
    }
    return sent;
}

void RequestPipe::flush() {
    sendWaiting();
    xcb_flush(connection_);
}

bool RequestPipe::pump(const OnEvent& onEvent, const std::function<bool()>& afterBatch) {
    bool unflushed = false;
    for (;;) {
        std::optional<std::uint64_t>& batchOrigin = unconsumedOrigin_;
        // The socket is read once a pass here (and by xcb_poll_for_reply when
        // the reply awaited is not in yet), never waiting: not once an event.
        bool read = false;
        bool handledInPass = false;
        for (;;) {
            if (!heldEvent_) {
                heldEvent_.reset(read ? xcb_poll_for_queued_event(connection_)
                                      : xcb_poll_for_event(connection_));
                read = true;
            }
            if (!heldReply_ && !out_.empty()) {
                HeldReply held;
                if (xcb_poll_for_reply(connection_, out_.front().sequence, &held.reply, &held.error)) {
                    heldReply_ = held;
                    // Reading for the reply may have queued events that came before it.
                    if (!heldEvent_) heldEvent_.reset(xcb_poll_for_queued_event(connection_));
                }
            }
            if (xcb_connection_has_error(connection_)) return false;
            if (!heldEvent_ && !heldReply_) break;
            handledInPass = true;
            // An event carries the last request the server had done when it
            // sent it: a reply to that request or an earlier one came first.
            if (heldReply_ &&
                (!heldEvent_ || sentNoLaterThan(out_.front().sequence, heldEvent_->full_sequence))) {
                Ask ask = std::move(out_.front());
                out_.pop_front();
                Reply reply(heldReply_->reply);
                std::free(heldReply_->error);
                heldReply_.reset();
                batchOrigin = std::min(batchOrigin.value_or(ask.origin), ask.origin);
                origin_ = ask.origin;
                ask.onReply(std::move(reply));
                origin_.reset();
                unflushed = sendWaiting() || unflushed;
            } else {
                const auto event = std::move(heldEvent_);
                batchOrigin = std::min(batchOrigin.value_or(counter_), counter_);
                origin_ = counter_;
                onEvent(*event);
                origin_.reset();
            }
        }
        const bool handled = handledInPass;
        if (handled && batchOrigin) {
            origin_ = batchOrigin;
            if (afterBatch()) batchOrigin.reset();
            origin_.reset();
        }
        unflushed = sendWaiting() || unflushed;
        if (!unflushed) return true;
        // xcb may read what came meanwhile while it writes: look again.
        xcb_flush(connection_);
        unflushed = false;
        if (xcb_connection_has_error(connection_)) return false;
    }
}

}  // namespace sonarel::x11
