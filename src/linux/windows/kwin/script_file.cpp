#include "linux/windows/kwin/script_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace sonarel::kwin {

std::string writeScriptFile(const std::string& folder, const std::string& text) {
    std::string path = folder + "/sonarel-kwin-XXXXXX.js";
    const int fd = mkostemps(path.data(), 3, O_CLOEXEC);
    if (fd < 0) return "";
    struct stat owner {};
    bool written = stat(folder.c_str(), &owner) == 0 &&
                   (owner.st_uid == geteuid() || fchown(fd, owner.st_uid, static_cast<gid_t>(-1)) == 0);
    std::size_t done = 0;
    while (written && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            written = false;
        else
            done += static_cast<std::size_t>(n);
    }
    close(fd);
    if (!written) {
        unlink(path.c_str());
        return "";
    }
    return path;
}

}  // namespace sonarel::kwin
