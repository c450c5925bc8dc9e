#include "linux/procfs/open_descriptors.h"

#include <dirent.h>

namespace sonarel::procfs {

std::optional<int> countOpenDescriptors() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) return std::nullopt;
    int count = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(folder);
    return count - 1;
}

}  // namespace sonarel::procfs
