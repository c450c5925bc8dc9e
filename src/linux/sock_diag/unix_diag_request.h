#pragma once

#include <cstdint>
#include <string>

namespace sonarel::sock_diag {

// A request to dump every Unix socket of this network namespace in one of
// `states` (a mask of 1 << TCP_LISTEN and the like), each with the details
// `show` asks for (UDIAG_SHOW_NAME, UDIAG_SHOW_VFS, UDIAG_SHOW_PEER...).
std::string unixDumpRequest(std::uint32_t states, std::uint32_t show, std::uint32_t sequence);

}  // namespace sonarel::sock_diag
