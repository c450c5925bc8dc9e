// The reply of our GNOME Shell extension, whatever the shell's windows hold.
#include <cstddef>
#include <cstdint>

#include "compositor_replies.h"
#include "linux/dbus/reply_limits.h"
#include "linux/gnome_shell/shell_windows.h"

using namespace sonarel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto entries = gnome_shell::windowsFromShellReply(fuzz::asText(data, size));
    fuzz::checkEntries(entries);
    if (entries) FUZZ_CHECK(entries->size() <= dbus::windowListCap);
    return 0;
}
