// sway's GET_TREE reply, both the JSON tree alone and framed as an i3 IPC
// message, however deep or malformed.
#include <cstddef>
#include <cstdint>

#include "compositor_replies.h"
#include "linux/windows/compositor_ipc/sway.h"

using namespace sonarel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = fuzz::asText(data, size);
    fuzz::checkParse(body, compositor_ipc::windowsFromSwayTree);

    const compositor_ipc::IpcQuery query = compositor_ipc::swayTreeQuery();
    std::string message = "i3-ipc";
    const std::uint32_t header[2] = {static_cast<std::uint32_t>(size), 4};
    message.append(reinterpret_cast<const char*>(header), sizeof header);
    message.append(body);
    FUZZ_CHECK(query.replyComplete(message, false));
    fuzz::checkParse(message, query.parseReply);
    fuzz::checkParse(body, query.parseReply);
    return 0;
}
