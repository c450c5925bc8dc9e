// A datagram of the kernel's Unix socket dump: any bytes are read without
// fault, a malformed one is refused as a whole, and what is read is what the
// datagram holds.
#include "linux/sock_diag/unix_diag_reply.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "linux/sock_diag/server_connections.h"

using namespace sonarel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view datagram = fuzz::asText(data, size);
    const sock_diag::UnixDiagBatch batch = sock_diag::parseUnixDiagReply(datagram);
    FUZZ_CHECK(batch.error >= 0 && batch.error < 4096);
    // Each socket takes a header and a message of its own.
    FUZZ_CHECK(batch.sockets.size() * 32 <= size);
    for (const auto& socket : batch.sockets) {
        FUZZ_CHECK(!socket.name || socket.name->size() < size);
    }
    if (!batch.sockets.empty() && batch.sockets.front().file) {
        const auto ends = sock_diag::clientEndsOf(batch.sockets, *batch.sockets.front().file);
        FUZZ_CHECK(ends.size() <= batch.sockets.size());
    }
    return 0;
}
