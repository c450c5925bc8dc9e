#include "linux/procfs/machine_id.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "posix/owned_fd.h"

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
    // Either may be a symbolic link to the other, or into /run. Plain reads
    // rather than a stream: file streams would bring the whole locale
    // machinery into the binary for one short file.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        const posix::OwnedFd fd(::open((root + path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (!fd) continue;
        std::array<char, machineIdFileBytes> buffer{};
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got <= 0) continue;
        if (auto id = machineIdFromFile(std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            return id;
    }
    return std::nullopt;
}

}  // namespace sonarel::procfs
