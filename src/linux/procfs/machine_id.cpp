#include "linux/procfs/machine_id.h"

#include <fstream>

namespace sonarel::procfs {

namespace {

constexpr std::size_t machineIdFileBytes = 256;

}  // namespace

std::optional<std::string> machineIdFromFile(std::string_view text) {
    text = text.substr(0, text.find('\n'));
    auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return std::nullopt;
    auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

std::optional<std::string> readMachineId(const std::string& root) {
    // Either may be a symbolic link to the other, or into /run.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream file(root + path, std::ios::binary);
        std::string text(machineIdFileBytes, '\0');
        file.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(file.gcount()));
        if (auto id = machineIdFromFile(text)) return id;
    }
    return std::nullopt;
}

}  // namespace sonarel::procfs
