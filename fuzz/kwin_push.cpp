// A push of our KWin script, as any peer on the session bus could send one
// (the helper takes only KWin's, but KWin passes on what windows report).
#include <cstddef>
#include <cstdint>

#include "compositor_replies.h"
#include "linux/dbus/reply_limits.h"
#include "linux/kwin/kwin_windows.h"

using namespace sonarel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto entries = kwin::windowsFromKWinPush(fuzz::asText(data, size));
    fuzz::checkEntries(entries);
    if (entries) FUZZ_CHECK(entries->size() <= dbus::windowListCap);
    return 0;
}
