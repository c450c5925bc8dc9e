// niri's reply to `"Windows"`, whatever it holds.
#include <cstddef>
#include <cstdint>

#include "compositor_replies.h"
#include "linux/windows/compositor_ipc/niri.h"

using namespace sonarel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::checkParse(fuzz::asText(data, size), compositor_ipc::windowsFromNiriReply);
    return 0;
}
