#include "platform/proc_command_name.h"

#include <fstream>
#include <iterator>

#include "platform/utf8.h"

namespace sonarel {

std::optional<std::string> readCommandName(const std::string& procRoot, pid_t pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream file(procRoot + "/" + std::to_string(pid) + "/comm", std::ios::binary);
    if (!file) return std::nullopt;
    std::string name((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!name.empty() && name.back() == '\n') name.pop_back();
    if (name.empty()) return std::nullopt;
    return repairUtf8(name);
}

}  // namespace sonarel
