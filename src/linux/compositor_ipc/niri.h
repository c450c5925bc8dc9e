#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linux/compositor_ipc/ipc_window_source.h"

namespace sonarel::compositor_ipc {

// niri's `"Windows"` request, one JSON line; the reply is one JSON line.
IpcQuery niriWindowsQuery();

// The windows of a reply `{"Ok":{"Windows":[...]}}`, in its order: title from
// `title`, owner from `app_id`, exact pid from `pid` (each may be null).
// nullopt for an error reply (`{"Err":...}`) or anything else; throws
// windows::OverLimit when it is past the bounds of source_limits.h.
std::optional<std::vector<WindowEntry>> windowsFromNiriReply(std::string_view reply);

// The windows niri lists over the IPC socket at `socketPath` (NIRI_SOCKET).
std::unique_ptr<windows::WindowSource> makeNiriIpcSource(std::string socketPath);

}  // namespace sonarel::compositor_ipc
