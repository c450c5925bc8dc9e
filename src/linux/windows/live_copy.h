#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "linux/windows/window_source.h"

namespace sonarel::windows {

// The windows a source has found, shared by the event loop, which learns
// them from the desktop, and the listings, which copy them. A "question" is
// anything the source has asked the desktop and awaits an answer to: a
// whole list, a check that it still answers, a sync.
class LiveCopy {
public:
    explicit LiveCopy(std::function<Clock::time_point()> clock = Clock::now) : clock_(std::move(clock)) {}

    // On the thread that reads: a question is out (sent now, or still out
    // from before), and the next read() waits for its answer.
    void expectAnswer();

    // A question is out and unanswered.
    bool questionOut() const;

    // Whether to ask the desktop if it still answers: no question is out, it
    // has not been heard from for `age`, and the last listing came less than
    // quickListingGap ago (reports follow a call). When so, the question
    // counts as out from now; the caller sends it.
    bool checkDue(std::chrono::milliseconds age);

    // On the event loop, as the desktop answers.
    // Its whole list, now.
    void listed(std::vector<WindowEntry> windows);
    // An answer that changes no window (a check, a sync, an event applied).
    void answered();
    // There is no desktop, or it went away, or refused the helper: no list,
    // and no question out.
    void gone(std::string missing = {});
    // Its answer broke `bound`: no list until it lists again.
    void brokeBound(std::string bound);

    // Waits, until `deadline`, for the answer expectAnswer() awaits; then
    // gives what the source has. A question out for longer than
    // sourceDeadline makes the desktop not answering.
    Reading read(Clock::time_point deadline);

private:
    void settle();  // with mutex_ held: the question is answered

    const std::function<Clock::time_point()> clock_;
    mutable std::mutex mutex_;
    std::condition_variable settled_;
    std::optional<std::vector<WindowEntry>> windows_;
    std::optional<Clock::time_point> askedAt_;  // the question out, since then
    bool awaited_ = false;                      // a read waits for its answer
    Clock::time_point heardAt_{};
    std::optional<Clock::time_point> readAt_;  // the last listing
    std::string overLimit_;
    std::string missing_;
};

}  // namespace sonarel::windows
