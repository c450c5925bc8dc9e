#include "macos/dispatch.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <typeinfo>

namespace sonarel::macos {
namespace {

using std::chrono::milliseconds;

// A queue and one reference to it, dropped with the handle when `owned`.
// Work submitted to it keeps the queue alive until it has run.
class LibdispatchQueue : public DispatchQueue {
public:
    LibdispatchQueue(dispatch_queue_t queue, bool owned)
        : queue_(queue), owned_(owned), label_(dispatch_queue_get_label(queue)) {}
    ~LibdispatchQueue() override {
        if (owned_) dispatch_release(queue_);
    }

    LibdispatchQueue(const LibdispatchQueue&) = delete;
    LibdispatchQueue& operator=(const LibdispatchQueue&) = delete;

    const std::string& label() const override { return label_; }

    void async(std::function<void()> work) override {
        // The block holds its own copy of the work until it has run.
        dispatch_async(queue_, ^{
          work();
        });
    }

    void sync(std::function<void()> work) override {
        std::function<void()>* job = &work;
        dispatch_sync(queue_, ^{
          (*job)();
        });
    }

    dispatch_queue_t native() const { return queue_; }

private:
    dispatch_queue_t queue_;
    bool owned_;
    std::string label_;
};

// Nanoseconds of `span`, at least 0; nullopt when past what 64 bits hold.
std::optional<std::int64_t> nanoseconds(milliseconds span) {
    const std::int64_t count = span.count();
    if (count <= 0) return 0;
    if (count > std::numeric_limits<std::int64_t>::max() / static_cast<std::int64_t>(NSEC_PER_MSEC)) {
        return std::nullopt;
    }
    return count * static_cast<std::int64_t>(NSEC_PER_MSEC);
}

// What a timer's handle shares with the handler blocks of its source.
struct TimerState {
    std::mutex mutex;
    bool held = true;     // the handle still exists
    bool oneShot = true;  // the last schedule gave no interval
    bool fired = false;   // a one-shot fire ran since the last schedule
};

// A timer source. Resuming takes a reference for the running source, which
// its cancel handler gives back: a resumed timer keeps running without its
// handle until it is cancelled, or, for a one-shot timer, until it has fired.
class LibdispatchTimer : public DispatchTimer {
public:
    explicit LibdispatchTimer(std::shared_ptr<DispatchQueue> queue)
        : queue_(std::move(queue)),
          source_(dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, nativeQueue(*queue_))),
          state_(std::make_shared<TimerState>()) {}

    ~LibdispatchTimer() override {
        std::lock_guard lock(state_->mutex);
        state_->held = false;
        if (!resumed_) {
            // A suspended source may not be released: cancel it and let it run
            // down.
            dispatch_source_cancel(source_);
            dispatch_resume(source_);
        } else if (state_->oneShot && state_->fired) {
            dispatch_source_cancel(source_);
        }
        dispatch_release(source_);
    }

    LibdispatchTimer(const LibdispatchTimer&) = delete;
    LibdispatchTimer& operator=(const LibdispatchTimer&) = delete;

    void schedule(milliseconds deadline, milliseconds interval, milliseconds leeway) override {
        const auto delay = nanoseconds(deadline);
        const auto period = interval > milliseconds::zero() ? nanoseconds(interval) : std::nullopt;
        const dispatch_time_t start =
            delay ? dispatch_time(DISPATCH_TIME_NOW, *delay) : DISPATCH_TIME_FOREVER;
        const std::uint64_t repeat = period ? static_cast<std::uint64_t>(*period) : DISPATCH_TIME_FOREVER;
        const std::uint64_t slack = static_cast<std::uint64_t>(nanoseconds(leeway).value_or(0));
        std::lock_guard lock(state_->mutex);
        state_->oneShot = !period;
        state_->fired = false;
        dispatch_source_set_timer(source_, start, repeat, slack);
    }

    void setEventHandler(std::function<void()> handler) override {
        dispatch_source_t source = source_;
        std::shared_ptr<TimerState> state = state_;
        dispatch_source_set_event_handler(source_, ^{
          {
              std::lock_guard lock(state->mutex);
              if (state->oneShot) state->fired = true;
          }
          // The handler may schedule the timer again, which clears `fired`.
          handler();
          std::lock_guard lock(state->mutex);
          if (state->oneShot && state->fired && !state->held) dispatch_source_cancel(source);
        });
    }

    void resume() override {
        std::lock_guard lock(state_->mutex);
        if (resumed_) return;
        resumed_ = true;
        dispatch_source_t source = source_;
        dispatch_retain(source);
        dispatch_source_set_cancel_handler(source, ^{
          dispatch_release(source);
        });
        dispatch_resume(source);
    }

    void cancel() override { dispatch_source_cancel(source_); }

private:
    std::shared_ptr<DispatchQueue> queue_;
    dispatch_source_t source_;
    std::shared_ptr<TimerState> state_;
    bool resumed_ = false;
};

}  // namespace

dispatch_queue_t nativeQueue(DispatchQueue& queue) {
    auto* ours = dynamic_cast<LibdispatchQueue*>(&queue);
    return ours != nullptr ? ours->native() : nullptr;
}

std::shared_ptr<DispatchQueue> LibDispatch::createSerialQueue(std::string label) {
    return std::make_shared<LibdispatchQueue>(dispatch_queue_create(label.c_str(), DISPATCH_QUEUE_SERIAL),
                                              true);
}

std::shared_ptr<DispatchQueue> LibDispatch::globalQueue() {
    return std::make_shared<LibdispatchQueue>(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                                              false);
}

std::shared_ptr<DispatchTimer> LibDispatch::createTimer(std::shared_ptr<DispatchQueue> queue) {
    if (queue == nullptr || nativeQueue(*queue) == nullptr) throw std::bad_cast();
    return std::make_shared<LibdispatchTimer>(std::move(queue));
}

void LibDispatch::main() { dispatch_main(); }

}  // namespace sonarel::macos
