#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "linux/windows/window_source.h"

namespace sonarel::windows {

// The window list of a desktop: the X server's windows (XWayland's, on a
// Wayland desktop) followed by those of the first compositor source that
// answers, in the order given; after one compositor source missed its
// deadline, the rest are asked in the background rather than waited on, so a
// frozen compositor costs one deadline in all. A compositor window that the X server already
// listed (same owner pid and title) is kept once. Which sources answered is
// said as a diagnostic whenever that changes, the first time as soon as any
// source answers; when no compositor source answers, with what the first
// one that names something missing says.
class MergedWindowList : public WindowList {
public:
    MergedWindowList(std::unique_ptr<WindowSource> x11,
                     std::vector<std::unique_ptr<WindowSource>> compositors, Diagnostic diagnostic);

    std::optional<std::vector<WindowEntry>> listWindows() override;

    // Has every source undo what it set up in the desktop.
    void leave();

    // Has every source that can keep a live copy of its windows start doing so.
    void followChanges();

private:
    void tell(const std::vector<std::string_view>& answered, const std::string& missing);

    std::unique_ptr<WindowSource> x11_;
    std::vector<std::unique_ptr<WindowSource>> compositors_;
    Diagnostic diagnostic_;
    std::string lastMessage_ = "windows: none";
};

// Appends the entries of `more` that are not in `list` already: an entry with
// an owner pid and a name is dropped when `list` holds one with the same pid
// and name that no earlier entry of `more` has matched.
void appendUnseen(std::vector<WindowEntry>& list, std::vector<WindowEntry> more);

}  // namespace sonarel::windows
