#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linux/windows/compositor_ipc/ipc_source.h"

namespace sonarel::compositor_ipc {

// niri's `"Windows"` request, one JSON line; the reply is one JSON line.
IpcQuery niriWindowsQuery();

// The windows of a reply `{"Ok":{"Windows":[...]}}`, in its order: title from
// `title`, owner from `app_id`, exact pid from `pid` (each may be null).
// nullopt for an error reply (`{"Err":...}`) or anything else; throws
// windows::OverLimit when it is past the bounds of source_limits.h.
std::optional<std::vector<WindowEntry>> windowsFromNiriReply(std::string_view reply);

// What niri's event stream says, after an "EventStream" request: one JSON
// object a line, the first the reply {"Ok":"Handled"}; the window list
// changes with WindowsChanged, WindowOpenedOrChanged and WindowClosed.
// Refused for an error reply or a line that is no such object; throws
// windows::OverLimit for a line past the parse limits.
EventScan scanNiriEvents(std::string_view received);

// The windows niri lists over the IPC socket at `socketPath` (NIRI_SOCKET),
// followed through its event stream on `loop`.
std::unique_ptr<windows::WindowSource> makeNiriIpcSource(std::string socketPath,
                                                         std::shared_ptr<windows::EventLoop> loop);

}  // namespace sonarel::compositor_ipc
