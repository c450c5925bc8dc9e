#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linux/windows/compositor_ipc/ipc_source.h"

namespace sonarel::compositor_ipc {

// Hyprland's `j/clients` request; the reply is the JSON array of its clients,
// after which Hyprland closes the connection.
IpcQuery hyprlandClientsQuery();

// The clients of a `j/clients` reply, in its order: title from `title`,
// owner from `class`, exact pid from `pid`. nullopt when the reply is not a
// JSON array (Hyprland answers an error in plain text); throws
// windows::OverLimit when it is past the bounds of source_limits.h.
std::optional<std::vector<WindowEntry>> windowsFromHyprlandClients(std::string_view reply);

// What Hyprland's event socket says: a line EVENT>>DATA per event; the
// window list changes with openwindow, closewindow, windowtitle(v2) and
// movewindow(v2). Never refused: other lines are other events.
EventScan scanHyprlandEvents(std::string_view received);

// Where Hyprland instance `signature` listens: <runtimeDir>/hypr/<signature>/
// <socketName> in current versions, <legacyBase>/<signature>/<socketName> in
// older ones (legacyBase is /tmp/hypr). Requests go to .socket.sock, events
// come from .socket2.sock. The legacy socket lies in a folder
// every user may write to, so it is taken only when it is a socket owned by
// this process's user. nullopt when the signature is not a plain name or
// neither socket is there.
std::optional<std::string> hyprlandSocketPath(std::string_view signature,
                                              std::optional<std::string> runtimeDir,
                                              const std::string& legacyBase = "/tmp/hypr",
                                              std::string_view socketName = ".socket.sock");

// The windows of the Hyprland instance `signature` (HYPRLAND_INSTANCE_SIGNATURE),
// followed through its event socket on `loop`.
std::unique_ptr<windows::WindowSource> makeHyprlandIpcSource(std::string signature,
                                                             std::optional<std::string> runtimeDir,
                                                             std::shared_ptr<windows::EventLoop> loop);

}  // namespace sonarel::compositor_ipc
