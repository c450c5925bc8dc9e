#include "posix/owned_fd.h"

#include <unistd.h>

namespace sonarel::posix {

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

OwnedFd::~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
}

int OwnedFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

}  // namespace sonarel::posix
