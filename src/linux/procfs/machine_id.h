#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sonarel::procfs {

// This machine's id as the desktop's libraries read it: /etc/machine-id, else
// D-Bus's /var/lib/dbus/machine-id, both under `root` (an argument so tests
// can hand in their own); nullopt when neither holds one.
std::optional<std::string> readMachineId(const std::string& root = "");

// The id in the text of a machine-id file: its first line without blanks.
std::optional<std::string> machineIdFromFile(std::string_view text);

}  // namespace sonarel::procfs
