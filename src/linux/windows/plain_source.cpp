#include "linux/windows/plain_source.h"

#include "linux/windows/source_limits.h"

namespace sonarel::windows {

PlainSourceOnWorker::PlainSourceOnWorker(std::unique_ptr<PlainSource> source)
    : source_(std::move(source)), name_(source_->name()), copy_(std::make_shared<LiveCopy>()) {}

void PlainSourceOnWorker::start() {
    if (worker_.busy()) {
        copy_->expectAnswer();
        return;
    }
    if (retryAt_ && Clock::now() < *retryAt_) return;
    retryAt_.reset();
    if (source_->plainlyAbsent()) {
        copy_->gone(source_->missing());
        return;
    }
    copy_->expectAnswer();
    worker_.run(
        [source = source_, copy = copy_] {
            try {
                auto windows = source->listWindows();
                if (windows) {
                    copy->listed(std::move(*windows));
                } else {
                    copy->gone(source->missing());
                }
            } catch (const OverLimit& over) {
                copy->brokeBound(over.what());
            }
        },
        std::nullopt);
}

void PlainSourceOnWorker::askForList() { start(); }

Reading PlainSourceOnWorker::read(Clock::time_point deadline) {
    if (following_ && !copy_->questionOut()) start();
    Reading reading = copy_->read(deadline);
    if (!reading.overLimit.empty() && !retryAt_) retryAt_ = Clock::now() + overLimitRetryDelay;
    return reading;
}

}  // namespace sonarel::windows
