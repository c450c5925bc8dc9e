// A push of our KWin script, as any peer on the session bus could send one
// (the helper takes only KWin's, but KWin passes on what windows report).
#include <cstddef>
#include <cstdint>

#include "compositor_replies.h"
#include "linux/windows/kwin/kwin_windows.h"

using namespace sonarel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::checkParse(fuzz::asText(data, size), kwin::windowsFromKWinPush);
    return 0;
}
