#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linux/compositor_ipc/ipc_window_source.h"

namespace sonarel::compositor_ipc {

// Hyprland's `j/clients` request; the reply is the JSON array of its clients,
// after which Hyprland closes the connection.
IpcQuery hyprlandClientsQuery();

// The clients of a `j/clients` reply, in its order: title from `title`,
// owner from `class`, exact pid from `pid`. nullopt when the reply is not a
// JSON array (Hyprland answers an error in plain text); throws
// windows::OverLimit when it is past the bounds of source_limits.h.
std::optional<std::vector<WindowEntry>> windowsFromHyprlandClients(std::string_view reply);

// Where Hyprland instance `signature` listens: <runtimeDir>/hypr/<signature>/
// .socket.sock in current versions, <legacyBase>/<signature>/.socket.sock in
// older ones (legacyBase is /tmp/hypr). The legacy socket lies in a folder
// every user may write to, so it is taken only when it is a socket owned by
// this process's user. nullopt when the signature is not a plain name or
// neither socket is there.
std::optional<std::string> hyprlandSocketPath(std::string_view signature,
                                              std::optional<std::string> runtimeDir,
                                              const std::string& legacyBase = "/tmp/hypr");

// The windows of the Hyprland instance `signature` (HYPRLAND_INSTANCE_SIGNATURE).
std::unique_ptr<windows::WindowSource> makeHyprlandIpcSource(std::string signature,
                                                             std::optional<std::string> runtimeDir);

}  // namespace sonarel::compositor_ipc
