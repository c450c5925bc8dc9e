#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linux/windows/window_source.h"
#include "posix/local_socket.h"

namespace sonarel::compositor_ipc {

// How to ask one compositor for its windows over its IPC socket.
struct IpcQuery {
    std::string request;
    posix::ReplyComplete replyComplete;
    // The windows in a whole reply; nullopt when the reply is not a window list.
    std::function<std::optional<std::vector<WindowEntry>>(std::string_view reply)> parseReply;
};

// A window source that asks a compositor over its IPC socket, one connection
// per listing. `socketPath` names the socket at each listing; nullopt there
// means the compositor is not around. A plain source: the exchange waits as
// long as the compositor takes (the desktop's guard bounds the wait), and a
// reply over maxIpcReplyBytes, or too deep or too large to parse, throws
// windows::OverLimit.
class IpcWindowSource : public windows::WindowSource {
public:
    IpcWindowSource(std::string name, std::function<std::optional<std::string>()> socketPath, IpcQuery query);

    std::optional<std::vector<WindowEntry>> listWindows() override;
    std::string_view name() const override { return name_; }
    bool plainlyAbsent() const override;

private:
    std::string name_;
    std::function<std::optional<std::string>()> socketPath_;
    IpcQuery query_;
};

// An IPC window source whose socket is always at `socketPath`.
std::unique_ptr<windows::WindowSource> makeIpcSourceAt(std::string name, std::string socketPath,
                                                       IpcQuery query);

}  // namespace sonarel::compositor_ipc
