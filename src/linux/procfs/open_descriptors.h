#pragma once

#include <optional>

namespace sonarel::procfs {

// How many descriptors this process has open (the entries of
// /proc/self/fd, less the one that reading it takes); nullopt when that
// folder cannot be read.
std::optional<int> countOpenDescriptors();

}  // namespace sonarel::procfs
