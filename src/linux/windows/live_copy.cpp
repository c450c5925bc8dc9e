#include "linux/windows/live_copy.h"

#include "linux/windows/source_limits.h"

namespace sonarel::windows {

void LiveCopy::expectAnswer() {
    std::lock_guard lock(mutex_);
    if (!askedAt_) askedAt_ = clock_();
    awaited_ = true;
}

bool LiveCopy::questionOut() const {
    std::lock_guard lock(mutex_);
    return askedAt_.has_value();
}

bool LiveCopy::checkDue(std::chrono::milliseconds age) {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    if (askedAt_ || now - heardAt_ < age) return false;
    if (!readAt_ || now - *readAt_ >= quickListingGap) return false;
    askedAt_ = now;
    return true;
}

void LiveCopy::settle() {
    askedAt_.reset();
    awaited_ = false;
    settled_.notify_all();
}

void LiveCopy::listed(std::vector<WindowEntry> windows) {
    std::lock_guard lock(mutex_);
    windows_ = std::move(windows);
    overLimit_.clear();
    missing_.clear();
    heardAt_ = clock_();
    settle();
}

void LiveCopy::answered() {
    std::lock_guard lock(mutex_);
    heardAt_ = clock_();
    settle();
}

void LiveCopy::gone(std::string missing) {
    std::lock_guard lock(mutex_);
    windows_.reset();
    overLimit_.clear();
    missing_ = std::move(missing);
    settle();
}

void LiveCopy::brokeBound(std::string bound) {
    std::lock_guard lock(mutex_);
    windows_.reset();
    overLimit_ = std::move(bound);
    missing_.clear();
    heardAt_ = clock_();
    settle();
}

Reading LiveCopy::read(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (awaited_) settled_.wait_until(lock, deadline, [this] { return !awaited_; });
    // Whatever came of it, the wait is over: a later read waits only for a
    // question expected anew.
    awaited_ = false;
    Reading reading{windows_, {}, overLimit_, missing_};
    readAt_ = clock_();
    if (askedAt_ && *readAt_ - *askedAt_ >= sourceDeadline) {
        reading.notAnswering = "no answer within " + std::to_string(sourceDeadline.count()) + " ms";
    }
    return reading;
}

}  // namespace sonarel::windows
