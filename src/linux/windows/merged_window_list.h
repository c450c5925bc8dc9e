#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linux/windows/source_health.h"
#include "linux/windows/window_source.h"

namespace sonarel::windows {

// A source of the desktop and how diagnostics speak of it.
struct DesktopSource {
    std::unique_ptr<WindowSource> source;
    HealthWording wording;
};

// The window list of a desktop: the X server's windows (XWayland's, on a
// Wayland desktop) followed by those of the first compositor source that has
// a list, in the order given. A compositor window that the X server already
// listed (same owner pid and title) is kept once.
//
// Until followDesktops(), each listing asks every source for one whole list
// at once and waits for them until one shared deadline (sourceDeadline);
// from then on, each listing copies the sources' live copies. Which sources
// answered is said as a diagnostic whenever that changes, the first time as
// soon as any source answers; when no compositor source answers, with what
// the first one that names something missing says. How each source stands
// (unreachable, over a limit, back) goes to `sourceNotes`.
class MergedWindowList : public WindowList {
public:
    MergedWindowList(std::optional<DesktopSource> x11, std::vector<DesktopSource> compositors,
                     Diagnostic sourcesAnswering, Diagnostic sourceNotes);

    std::optional<std::vector<WindowEntry>> listWindows() override;

    // Has every source keep a live copy of its desktop's windows from now on.
    void followDesktops();

    // Has every source take back what it set up in the desktop.
    void leaveDesktops();

private:
    struct Member {
        std::unique_ptr<WindowSource> source;
        SourceHealth health;
        std::string missing;  // as of its last reading
    };
    static Member member(DesktopSource source, const Diagnostic& notes);
    std::optional<std::vector<WindowEntry>> windowsOf(Member& member, Clock::time_point deadline);
    void tell(const std::vector<std::string_view>& answered, const std::string& missing);

    std::optional<Member> x11_;
    std::vector<Member> compositors_;
    Diagnostic sourcesAnswering_;
    bool following_ = false;
    std::string lastMessage_ = "windows: none";
};

// Appends the entries of `more` that are not in `list` already: an entry with
// an owner pid and a name is dropped when `list` holds one with the same pid
// and name that no earlier entry of `more` has matched.
void appendUnseen(std::vector<WindowEntry>& list, std::vector<WindowEntry> more);

}  // namespace sonarel::windows
