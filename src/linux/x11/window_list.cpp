#include "linux/x11/window_list.h"

#include <string>
#include <utility>

#include "linux/x11/session.h"

namespace sonarel::x11 {

X11WindowList::X11WindowList(std::string procRoot, windows::Diagnostic diagnostic, std::string displayName)
    : session_(std::make_shared<XSession>(std::move(procRoot))),
      diagnostic_(std::move(diagnostic)),
      displayName_(std::move(displayName)) {}

X11WindowList::~X11WindowList() { session_->cut(); }

std::optional<std::vector<WindowEntry>> X11WindowList::listWindows() {
    using Outcome = posix::DeadlineWorker::Outcome;
    auto answer = std::make_shared<std::optional<std::vector<WindowEntry>>>();
    std::optional<posix::Deadline> deadline;
    if (waitNext_) deadline = std::chrono::steady_clock::now() + xListingTimeout;
    const Outcome outcome =
        worker_.run([session = session_, answer] { *answer = session->list(); }, deadline);
    switch (outcome) {
        case Outcome::done:
            tell(answer->has_value(), "connection refused or lost");
            return std::move(*answer);
        case Outcome::missed:
            session_->cut();
            waitNext_ = false;
            tell(false, "no answer within " + std::to_string(xListingTimeout.count()) + " ms");
            return std::nullopt;
        case Outcome::started:
            waitNext_ = true;
            return std::nullopt;
        case Outcome::busy:
            return std::nullopt;
    }
    return std::nullopt;
}

// The first answer is taken silently: the greeting already says whether
// titles are readable.
void X11WindowList::tell(bool reachable, std::string_view why) {
    const bool first = !reachable_;
    const bool wasReachable = reachable_.value_or(false);
    reachable_ = reachable;
    if (first || reachable == wasReachable || !diagnostic_) return;
    const std::string display = "X display " + (displayName_.empty() ? std::string("(none)") : displayName_);
    diagnostic_(reachable
                    ? display + " back"
                    : display + " unreachable (" + std::string(why) + "); no window titles until it answers");
}

}  // namespace sonarel::x11
