#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "linux/windows/compositor_ipc/ipc_window_source.h"
#include "linux/windows/event_loop.h"

namespace sonarel::compositor_ipc {

// What the whole messages at the front of a compositor's event stream say.
struct EventScan {
    std::size_t consumed = 0;     // bytes of whole messages, read and done with
    bool windowsChanged = false;  // a window opened, closed, changed its title or moved
    bool refused = false;         // the subscription was refused, or the stream is not one
};

// What one line of a line-based event stream says.
enum class EventLine { other, windowsChanged, refused };

// The scan of a stream of newline-ended lines, each judged by `judge`; a
// last line without its newline is left for later.
EventScan scanLines(std::string_view received, EventLine (*judge)(std::string_view line));

// How to follow one compositor's window events.
struct EventSubscription {
    // Where the events come from; nullopt when that socket is not there.
    std::function<std::optional<std::string>()> socketPath;
    // Sent once connected; empty when the socket streams its events unasked.
    std::string request;
    std::function<EventScan(std::string_view received)> scan;
};

// A compositor's IPC source that, once told to follow changes, keeps a live
// copy of the compositor's windows on the shared event loop: it subscribes to
// the window events, takes one whole list on a second connection, and takes
// the list again after each window event (the events lack the pid or the
// order). A listing then copies the live copy and never waits on the
// compositor; it only asks the loop to check, off the listing's path, that a
// compositor not heard from lately still answers, so that a frozen one is
// noticed (notAnswering) while its last list stands.
//
// Until the copy is there, and whenever the subscription is refused or lost,
// a listing asks the compositor itself as a plain IpcWindowSource does; a
// one-shot run, which never follows changes, always does.
class LiveIpcSource final : public IpcWindowSource {
public:
    LiveIpcSource(std::string name, std::function<std::optional<std::string>()> socketPath, IpcQuery query,
                  EventSubscription events, std::shared_ptr<windows::EventLoop> loop);
    ~LiveIpcSource() override;

    std::optional<std::vector<WindowEntry>> listWindows() override;
    bool plainlyAbsent() const override;
    void followChanges() override;
    std::string notAnswering() const override;

    struct Live;

private:
    std::shared_ptr<windows::EventLoop> loop_;
    std::shared_ptr<Live> live_;
    std::atomic<bool> following_{false};
};

}  // namespace sonarel::compositor_ipc
