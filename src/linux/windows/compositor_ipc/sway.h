#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linux/windows/compositor_ipc/ipc_source.h"

namespace sonarel::compositor_ipc {

// The i3 IPC as sway speaks it: a GET_TREE message, and its reply.
IpcQuery swayTreeQuery();

// The views of a GET_TREE reply body (the JSON tree), in tree order, the
// floating ones of a workspace after its tiled ones: title from `name`,
// owner from `app_id` (native views) or `window_properties.class` (XWayland
// views), exact pid from `pid`. nullopt when the body is not such a tree; throws
// windows::OverLimit when it is past the bounds of source_limits.h.
std::optional<std::vector<WindowEntry>> windowsFromSwayTree(std::string_view body);

// What sway's event stream says, after a SUBSCRIBE to ["window"]: refused
// when the subscription's reply is not a success, or a message is not an
// i3 IPC message, or not an event; throws windows::OverLimit when the
// subscription's reply is past the parse limits.
EventScan scanSwayEvents(std::string_view received);

// The windows sway lists over the IPC socket at `socketPath` (SWAYSOCK),
// followed through its window events on `loop`.
std::unique_ptr<windows::WindowSource> makeSwayIpcSource(std::string socketPath,
                                                         std::shared_ptr<windows::EventLoop> loop);

}  // namespace sonarel::compositor_ipc
