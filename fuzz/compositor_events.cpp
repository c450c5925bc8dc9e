// A compositor's event stream, whatever it holds: the first byte picks sway's,
// Hyprland's or niri's, the rest is what came on the socket.
#include <cstddef>
#include <cstdint>

#include "compositor_replies.h"
#include "linux/windows/compositor_ipc/hyprland.h"
#include "linux/windows/compositor_ipc/niri.h"
#include "linux/windows/compositor_ipc/sway.h"

using namespace sonarel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr compositor_ipc::EventScan (*scanners[])(std::string_view) = {
        compositor_ipc::scanSwayEvents, compositor_ipc::scanHyprlandEvents, compositor_ipc::scanNiriEvents};
    const auto scan = scanners[data[0] % 3];
    const std::string_view stream = fuzz::asText(data + 1, size - 1);
    try {
        const compositor_ipc::EventScan whole = scan(stream);
        FUZZ_CHECK(whole.consumed <= stream.size());
        // What was left for later is not a whole message on its own.
        if (!whole.refused) FUZZ_CHECK(scan(stream.substr(whole.consumed)).consumed == 0);
    } catch (const windows::OverLimit&) {
        const auto brackets =
            std::count_if(stream.begin(), stream.end(), [](char c) { return c == '{' || c == '['; });
        FUZZ_CHECK(static_cast<std::size_t>(brackets) > windows::maxJsonDepth);
    }
    return 0;
}
