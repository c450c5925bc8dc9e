// The reply of our GNOME Shell extension, whatever the shell's windows hold.
#include <cstddef>
#include <cstdint>

#include "compositor_replies.h"
#include "linux/windows/gnome_shell/shell_windows.h"

using namespace sonarel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::checkParse(fuzz::asText(data, size), gnome_shell::windowsFromShellReply);
    return 0;
}
