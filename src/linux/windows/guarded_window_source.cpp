#include "linux/windows/guarded_window_source.h"

#include <utility>

namespace sonarel::windows {

struct GuardedWindowSource::Result {
    std::optional<std::vector<WindowEntry>> windows;
    std::optional<std::string> overLimit;  // the bound the source broke
    std::string missing;                   // the source's missing(), read after the listing
    std::string notAnswering;              // the source's notAnswering(), read after the listing
};

namespace {

using Clock = std::chrono::steady_clock;
using Outcome = posix::DeadlineWorker::Outcome;

void listInto(WindowSource& source, GuardedWindowSource::Result& result) {
    try {
        result.windows = source.listWindows();
        result.missing = source.missing();
        result.notAnswering = source.notAnswering();
    } catch (const OverLimit& over) {
        result.windows.reset();
        result.overLimit = over.what();
        return;
    }
    if (result.windows && result.windows->size() > maxWindowsPerSource) {
        result.windows.reset();
        result.overLimit = "more than " + std::to_string(maxWindowsPerSource) + " windows";
    }
}

}  // namespace

GuardedWindowSource::GuardedWindowSource(std::unique_ptr<WindowSource> source, GuardWording wording,
                                         Diagnostic diagnostic, GuardTimes times)
    : source_(std::move(source)),
      name_(source_->name()),
      wording_(std::move(wording)),
      diagnostic_(std::move(diagnostic)),
      times_(times),
      current_(std::make_shared<Result>()) {}

void GuardedWindowSource::start(std::optional<posix::Deadline> deadline) {
    asked_ = true;
    current_ = std::make_shared<Result>();
    unread_ = true;
    const Outcome outcome =
        worker_.run([source = source_, result = current_] { listInto(*source, *result); }, deadline);
    if (outcome == Outcome::missed) missed_ = true;
}

std::optional<std::vector<WindowEntry>> GuardedWindowSource::listWindows() {
    missed_ = false;
    const bool first = !asked_;
    const auto now = Clock::now();

    if (worker_.busy()) {
        if (!patient_) return std::nullopt;
        patient_ = false;
        if (worker_.wait(now + times_.deadline) == Outcome::missed) {
            missed_ = true;
            unreachable("no answer within " + std::to_string(times_.deadline.count()) + " ms");
            return std::nullopt;
        }
        return conclude(*current_);
    }
    patient_ = false;

    if (unread_) {
        // A listing that returned after its deadline, or one nobody waited
        // for: only a broken bound counts; a list is taken fresh below.
        unread_ = false;
        if (current_->overLimit) return conclude(*current_);
    }
    if (retryAt_) {
        if (now < *retryAt_) return std::nullopt;
        retryAt_.reset();
        start(std::nullopt);
        return std::nullopt;
    }

    if (source_->plainlyAbsent()) {
        // The listing would give nothing at once: taken here, it wakes no
        // thread, and it says what the listing would have said.
        asked_ = true;
        current_ = std::make_shared<Result>();
        current_->missing = source_->missing();
        return conclude(*current_);
    }
    start(now + times_.deadline);
    if (!missed_) return conclude(*current_);
    patient_ = first;
    unreachable("no answer within " + std::to_string(times_.deadline.count()) + " ms");
    return std::nullopt;
}

void GuardedWindowSource::listInBackground() {
    missed_ = false;
    if (worker_.busy() || retryAt_ || source_->plainlyAbsent()) return;
    start(std::nullopt);
}

std::optional<std::vector<WindowEntry>> GuardedWindowSource::conclude(Result& result) {
    unread_ = false;
    missing_ = result.missing;
    if (result.overLimit) {
        retryAt_ = Clock::now() + times_.overLimitRetryDelay;
        overLimit(*result.overLimit);
        return std::nullopt;
    }
    if (!result.windows) {
        unreachable("connection refused or lost");
        return std::nullopt;
    }
    if (result.notAnswering.empty()) {
        answering();
    } else {
        unreachable(result.notAnswering);
    }
    return std::move(result.windows);
}

// The first answer, or the first failure, is taken silently: the greeting
// and the "windows:" diagnostic already say what answers at start.
void GuardedWindowSource::unreachable(const std::string& why) {
    if (standing_ == Standing::answering) {
        say(wording_.subject + " unreachable (" + why + "); " + wording_.consequence);
        saidDown_ = true;
    }
    standing_ = Standing::unreachable;
}

void GuardedWindowSource::overLimit(const std::string& why) {
    if (standing_ != Standing::overLimit) {
        say(wording_.subject + " over a limit (" + why + "); asked again in " +
            std::to_string(
                std::chrono::duration_cast<std::chrono::seconds>(times_.overLimitRetryDelay).count()) +
            " s");
        saidDown_ = true;
    }
    standing_ = Standing::overLimit;
}

void GuardedWindowSource::answering() {
    if (saidDown_) say(wording_.subject + " back");
    saidDown_ = false;
    standing_ = Standing::answering;
}

void GuardedWindowSource::say(const std::string& message) {
    if (diagnostic_) diagnostic_(message);
}

}  // namespace sonarel::windows
