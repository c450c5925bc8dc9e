#include "posix/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace sonarel::posix {

namespace {

// -1 (no end) for Deadline::max().
int millisecondsUntil(Deadline deadline) {
    if (deadline == Deadline::max()) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>(
        std::min<std::chrono::milliseconds::rep>(left.count(), std::numeric_limits<int>::max()));
}

bool sendWhole(int fd, std::string_view bytes, Deadline deadline) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && errno == EAGAIN) {
            if (!waitReady(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

bool waitReady(int fd, short events, Deadline deadline) {
    while (true) {
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

OwnedFd connectLocalSocket(const std::string& path, Deadline deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path) || path.find('\0') != std::string::npos) {
        return {};
    }
    std::memcpy(address.sun_path, path.data(), path.size());

    OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return {};
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return fd;
    // A listener whose backlog is full leaves the connection in progress.
    if (errno != EINPROGRESS && errno != EAGAIN && errno != EINTR) return {};
    if (!waitReady(fd.get(), POLLOUT, deadline)) return {};
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return {};
    return fd;
}

std::optional<std::string> exchangeOnLocalSocket(const std::string& path, std::string_view request,
                                                 const ReplyComplete& complete, Deadline deadline,
                                                 std::size_t maxBytes, bool* tooLong) {
    OwnedFd fd = connectLocalSocket(path, deadline);
    if (!fd || !sendWhole(fd.get(), request, deadline)) return std::nullopt;

    std::string reply;
    char chunk[16384];
    while (!complete(reply, false)) {
        ssize_t count = ::recv(fd.get(), chunk, sizeof(chunk), 0);
        if (count > 0) {
            if (reply.size() + static_cast<std::size_t>(count) > maxBytes) {
                if (tooLong) *tooLong = true;
                return std::nullopt;
            }
            reply.append(chunk, static_cast<std::size_t>(count));
        } else if (count == 0) {
            return complete(reply, true) ? std::optional(std::move(reply)) : std::nullopt;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN || !waitReady(fd.get(), POLLIN, deadline)) {
            return std::nullopt;
        }
    }
    return reply;
}

bool nothingAt(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) return false;
    return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace sonarel::posix
