#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "posix/owned_fd.h"

namespace sonarel::posix {

// Deadline::max() stands for no deadline: a wait then ends only when the
// peer acts or the socket is shut down.
using Deadline = std::chrono::steady_clock::time_point;

// Waits until `fd` is ready for `events` (poll flags) or has failed; false
// once `deadline` has passed first.
bool waitReady(int fd, short events, Deadline deadline);

// A non-blocking stream socket connected to the local socket at `path`; an
// empty one when the path is too long, nobody listens there, or the
// connection is not accepted before `deadline`.
OwnedFd connectLocalSocket(const std::string& path, Deadline deadline);

// Nothing is at `path`: no file, no socket, not even a dangling link's
// target (the lookup says it does not exist). A path that cannot be checked
// for another reason counts as there. Cheap enough to ask before handing a
// connection attempt to another thread.
bool nothingAt(const std::string& path);

// Says whether the bytes received so far are a whole reply; `ended` is true
// once the peer has closed its side.
using ReplyComplete = std::function<bool(std::string_view received, bool ended)>;

// Connects to `path`, sends `request` and reads until `complete` holds.
// nullopt when any step fails, the peer ends before the reply is whole, the
// reply grows past `maxBytes` (then `*tooLong` is set, when given), or
// `deadline` passes first.
std::optional<std::string> exchangeOnLocalSocket(const std::string& path, std::string_view request,
                                                 const ReplyComplete& complete, Deadline deadline,
                                                 std::size_t maxBytes, bool* tooLong = nullptr);

}  // namespace sonarel::posix
