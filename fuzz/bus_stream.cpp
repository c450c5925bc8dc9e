// What a bus sends its client, whatever it holds: the first byte sets the
// size of the pieces it comes in, the rest is the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "linux/dbus/bus_stream_framer.h"

using namespace sonarel;

namespace {

constexpr std::size_t bound = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 64 + 1;
    const std::string_view stream = fuzz::asText(data + 1, size - 1);

    dbus::BusStreamFramer whole(bound);
    std::string passedWhole;
    const auto verdict = whole.take(stream, passedWhole);

    // The pieces the stream comes in change nothing.
    dbus::BusStreamFramer pieces(bound);
    std::string passed;
    auto verdictInPieces = dbus::BusStreamFramer::Verdict::open;
    for (std::size_t at = 0; at < stream.size(); at += piece)
        verdictInPieces = pieces.take(stream.substr(at, piece), passed);
    FUZZ_CHECK(verdictInPieces == verdict);
    FUZZ_CHECK(passed == passedWhole);

    // What passes is what came, and every message in it keeps the bound.
    FUZZ_CHECK(stream.starts_with(passed));
    std::string_view messages = passed;
    for (bool authenticated = false; !authenticated;) {
        const auto lineEnd = messages.find('\n');
        if (lineEnd == std::string_view::npos) return 0;
        authenticated = messages.starts_with("OK ");
        messages.remove_prefix(lineEnd + 1);
    }
    while (messages.size() >= dbus::fixedHeaderBytes) {
        const auto declared = dbus::declaredMessageSize(messages);
        FUZZ_CHECK(declared && *declared <= bound);
        messages.remove_prefix(std::min<std::size_t>(*declared, messages.size()));
    }
    return 0;
}
