#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "linux/windows/event_loop.h"
#include "linux/windows/window_source.h"

namespace sonarel::kwin {

// KWin's windows, from our KWin script, all of the talking done on the
// shared event loop over one bus connection. Whoever owns org.kde.KWin on
// the session bus is KWin. The source exports a method on its connection,
// writes the script with that connection's unique name and path and a
// secret of the source's into a new file, loads it into KWin under a name of
// its own (both 128 random bits per helper) and runs it; the script pushes
// the whole list on every window added, removed or retitled, for as long as
// the connection is on the bus. A push is accepted only from the connection
// that owns org.kde.KWin and only with the secret; any other is answered
// AccessDenied.
//
// A one-shot listing loads the script and takes its first push. While
// following, the script is loaded as soon as KWin owns its name (at start,
// when KWin starts later, and again for a restarted KWin), its pushes are
// the live copy, and a listing copies it without calling KWin, except to
// ping KWin when it has not been heard from for answerCheckAge. The script
// stays loaded until leaveDesktop(). A bus with no KWin on it costs nothing
// until the bus says KWin took its name.
class KWinScriptSource final : public windows::WindowSource {
public:
    // `busAddress`: the session bus; `scriptDir`: a folder, private to the
    // user, where the script is written for KWin to read (a file only the
    // folder's owner can read, removed once the script has pushed).
    KWinScriptSource(std::optional<std::string> busAddress, std::string scriptDir,
                     std::shared_ptr<windows::EventLoop> loop);
    ~KWinScriptSource() override;

    std::string_view name() const override { return "KWin script"; }
    void askForList() override;
    void followDesktop() override;
    windows::Reading read(windows::Clock::time_point deadline) override;
    // Unloads the script through the loop, waiting at most sourceDeadline
    // for KWin's answer; nothing is loaded after it.
    void leaveDesktop() override;

    struct Live;

private:
    std::shared_ptr<windows::EventLoop> loop_;
    std::shared_ptr<Live> live_;
    bool following_ = false;
};

}  // namespace sonarel::kwin
