#include "linux/procfs/proc_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace sonarel::procfs {

namespace {

// "<pid>/<name>" for the short names of process files: the pid alone, in
// decimal, names the directory, so nothing else reaches the path.
class RelativePath {
public:
    RelativePath(pid_t pid, const char* name) {
        char* end = std::to_chars(text_, text_ + pidDigits, pid).ptr;
        *end++ = '/';
        const std::size_t length = std::strlen(name);
        valid_ = length < sizeof(text_) - static_cast<std::size_t>(end - text_);
        if (valid_) std::memcpy(end, name, length + 1);
    }
    const char* get() const { return valid_ ? text_ : nullptr; }

private:
    static constexpr std::size_t pidDigits = 11;
    char text_[64] = {};
    bool valid_ = false;
};

}  // namespace

ProcDirectory::ProcDirectory(const std::string& root)
    : fd_(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), openError_(fd_ ? 0 : errno) {}

ssize_t ProcDirectory::readHead(pid_t pid, const char* name, std::span<char> buffer, bool regularOnly) const {
    if (!fd_) return -openError_;
    const RelativePath path(pid, name);
    if (!path.get()) return -ENAMETOOLONG;
    posix::OwnedFd file(
        ::openat(fd_.get(), path.get(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) return -errno;
    if (regularOnly) {
        struct stat status {};
        if (::fstat(file.get(), &status) != 0) return -errno;
        if (!S_ISREG(status.st_mode)) return -EINVAL;
    }
    // A process file gives its whole text to one read that has room for it,
    // as a regular file does: a short read is the end of the file.
    std::size_t size = 0;
    while (size < buffer.size()) {
        const std::size_t wanted = buffer.size() - size;
        const ssize_t count = ::read(file.get(), buffer.data() + size, wanted);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return -errno;
        size += static_cast<std::size_t>(count);
        if (static_cast<std::size_t>(count) < wanted) break;
    }
    return static_cast<ssize_t>(size);
}

ssize_t ProcDirectory::readLink(pid_t pid, const char* name, char* buffer, std::size_t size) const {
    if (!fd_) return -openError_;
    const RelativePath path(pid, name);
    if (!path.get()) return -ENAMETOOLONG;
    const ssize_t count = ::readlinkat(fd_.get(), path.get(), buffer, size);
    return count < 0 ? -errno : count;
}

}  // namespace sonarel::procfs
