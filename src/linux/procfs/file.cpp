#include "linux/procfs/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "posix/owned_fd.h"

namespace sonarel::procfs {

FileHead readRegularFileHead(const std::string& path, std::size_t maxBytes) {
    FileHead head;
    posix::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        head.error = errno;
        return head;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        head.error = errno;
        return head;
    }
    if (!S_ISREG(status.st_mode)) {
        head.error = EINVAL;
        return head;
    }
    // Files under /proc report a size of 0, so read until the end or the cap.
    char chunk[4096];
    while (head.bytes.size() < maxBytes) {
        ssize_t count = ::read(fd.get(), chunk, std::min(sizeof(chunk), maxBytes - head.bytes.size()));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            head.error = errno;
            head.bytes.clear();
            return head;
        }
        if (count == 0) break;
        head.bytes.append(chunk, static_cast<std::size_t>(count));
    }
    return head;
}

}  // namespace sonarel::procfs
