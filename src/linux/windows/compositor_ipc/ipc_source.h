#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linux/windows/event_loop.h"
#include "linux/windows/window_source.h"
#include "posix/local_socket.h"

namespace sonarel::compositor_ipc {

// How to ask one compositor for its windows over its IPC socket.
struct IpcQuery {
    std::string request;
    posix::ReplyComplete replyComplete;
    // The windows in a whole reply; nullopt when the reply is not a window
    // list. May throw windows::OverLimit.
    std::function<std::optional<std::vector<WindowEntry>>(std::string_view reply)> parseReply;
};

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
    // May throw windows::OverLimit.
    std::function<EventScan(std::string_view received)> scan;
};

// A compositor's windows over its IPC socket, all of its talking done on the
// shared event loop. A one-shot listing asks for the list on a connection
// of its own (`socketPath` names the socket at each try; nullopt there means
// the compositor is not around). While following, the source subscribes to
// the compositor's window events and takes the whole list again after each
// of them (the events lack the pid or the order); a listing copies the
// list, and asks, off its own path, whether a compositor not heard from for
// answerCheckAge still answers. Until the subscription is there, and
// whenever it is refused or lost, a listing asks for the list as a one-shot
// listing does. A reply over maxIpcReplyBytes, or too deep or too large to
// parse, breaks a bound: the source drops its connections and tries again
// after overLimitRetryDelay.
class IpcSource final : public windows::WindowSource {
public:
    IpcSource(std::string name, std::function<std::optional<std::string>()> socketPath, IpcQuery query,
              EventSubscription events, std::shared_ptr<windows::EventLoop> loop);
    ~IpcSource() override;

    std::string_view name() const override { return name_; }
    void askForList() override;
    void followDesktop() override;
    windows::Reading read(windows::Clock::time_point deadline) override;

    struct Live;

private:
    const std::string name_;
    std::shared_ptr<windows::EventLoop> loop_;
    std::shared_ptr<Live> live_;
    bool following_ = false;
};

}  // namespace sonarel::compositor_ipc
