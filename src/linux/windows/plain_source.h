#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linux/windows/live_copy.h"
#include "linux/windows/window_source.h"
#include "posix/deadline_worker.h"

namespace sonarel::windows {

// A source that lists by blocking until its desktop has answered. It may
// throw OverLimit when its peer sent more than a bound allows.
class PlainSource {
public:
    virtual ~PlainSource() = default;
    virtual std::optional<std::vector<WindowEntry>> listWindows() = 0;
    virtual std::string_view name() const = 0;
    // A listing now would plainly find nothing: asked only between listings.
    virtual bool plainlyAbsent() const { return false; }
    virtual std::string missing() const { return {}; }
    virtual void leave() {}
};

// A plain source run on a worker thread of its own, its lists kept in a
// live copy: a listing waits for it at most until its deadline, and one it
// left unanswered is not waited on again until it has answered.
class PlainSourceOnWorker final : public WindowSource {
public:
    explicit PlainSourceOnWorker(std::unique_ptr<PlainSource> source);

    std::string_view name() const override { return name_; }
    void askForList() override;
    void followDesktop() override { following_ = true; }
    Reading read(Clock::time_point deadline) override;
    void leaveDesktop() override { source_->leave(); }

private:
    void start();

    std::shared_ptr<PlainSource> source_;
    const std::string name_;
    std::shared_ptr<LiveCopy> copy_;
    posix::DeadlineWorker worker_;
    bool following_ = false;
    std::optional<Clock::time_point> retryAt_;  // over a limit: not asked again before then
};

}  // namespace sonarel::windows
