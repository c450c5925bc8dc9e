#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linux/windows/source_limits.h"
#include "linux/windows/window_source.h"
#include "posix/deadline_worker.h"

namespace sonarel::windows {

// How a guard names its source in diagnostics.
struct GuardWording {
    std::string subject;      // e.g. "X display :0", "sway IPC"
    std::string consequence;  // what is lost meanwhile, e.g. "no window titles until it answers"
};

struct GuardTimes {
    std::chrono::milliseconds deadline = sourceDeadline;
    std::chrono::milliseconds overLimitRetryDelay = windows::overLimitRetryDelay;
};

// A plain, blocking window source made safe to ask from the monitor: its
// listing runs on a thread of its own (connecting, reading and parsing all
// count), and a listing waits for it at most one deadline.
//
// The rules, in order:
// - A source that misses the deadline gives no list at once from then on,
//   while that listing is still under way in the background; the first
//   listing after it has returned waits again. A frozen source thus costs one
//   deadline in all, not one per listing, and is picked up as soon as it
//   answers.
// - A miss on the source's very first listing is not held against it: the
//   next listing waits once more, up to a fresh deadline, for the listing
//   still under way. The first listing is the start-up probe; so a one-shot
//   snapshot still gets its own deadline for a source that answers a little
//   late, while the monitor, whose first listing is that second one, again
//   pays one deadline in all.
// - A listing started by listInBackground is nobody's wait: it is not a
//   first listing that a miss could be forgiven on.
// - A source that is plainly absent (WindowSource::plainlyAbsent) is not
//   handed to the thread: the listing concludes at once as one that found
//   nothing, and a listing in the background is not started.
// - A source that breaks a bound (it throws OverLimit, or lists more than
//   maxWindowsPerSource windows) gives no list, and is asked again only
//   after the retry delay, in the background, as after a miss.
//
// - A source that follows changes and gives its live copy while saying its
//   desktop does not answer (WindowSource::notAnswering) counts as
//   unreachable, though its list is given.
//
// Said once per change, as diagnostics: "<subject> unreachable (<why>);
// <consequence>" when a source that had answered stops answering, "<subject>
// over a limit (<why>); asked again in 10 s", and "<subject> back" when it
// answers after either was said.
class GuardedWindowSource final : public WindowSource {
public:
    GuardedWindowSource(std::unique_ptr<WindowSource> source, GuardWording wording, Diagnostic diagnostic,
                        GuardTimes times = {});

    std::optional<std::vector<WindowEntry>> listWindows() override;
    std::string_view name() const override { return name_; }
    bool missedLastListing() const override { return missed_; }
    void listInBackground() override;
    // As of the last listing that returned: asking the source itself could
    // wait on a listing under way.
    std::string missing() const override { return missing_; }
    // For the end of the process: may wait for a listing under way, which
    // a source that sets something up bounds with its own call timeouts.
    void leave() override { source_->leave(); }
    void followChanges() override { source_->followChanges(); }

    struct Result;

private:
    enum class Standing { unknown, answering, unreachable, overLimit };

    std::optional<std::vector<WindowEntry>> conclude(Result& result);
    void start(std::optional<posix::Deadline> deadline);
    void unreachable(const std::string& why);
    void overLimit(const std::string& why);
    void answering();
    void say(const std::string& message);

    // Shared with the listing thread, which may outlive the guard while a
    // listing does not return.
    std::shared_ptr<WindowSource> source_;
    const std::string name_;
    GuardWording wording_;
    Diagnostic diagnostic_;
    GuardTimes times_;
    posix::DeadlineWorker worker_;
    std::shared_ptr<Result> current_;  // of the listing under way, or the last one
    bool asked_ = false;               // a listing has been started
    bool patient_ = false;             // the next listing waits for the one under way
    bool unread_ = false;              // nobody has looked at current_ yet
    bool missed_ = false;
    std::string missing_;
    std::optional<std::chrono::steady_clock::time_point> retryAt_;  // over a limit: not asked before then
    Standing standing_ = Standing::unknown;
    bool saidDown_ = false;  // "unreachable" or "over a limit" was said since the last answer
};

}  // namespace sonarel::windows
