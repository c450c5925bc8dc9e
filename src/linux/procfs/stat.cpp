#include "linux/procfs/stat.h"

#include <charconv>

namespace sonarel::procfs {

namespace {

// Parses a decimal pid (digits only) at the start of `text` that ends at
// `terminators` or at the end of the text; advances `text` past it.
std::optional<pid_t> takePid(std::string_view& text, std::string_view terminators) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    pid_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (!text.empty() && terminators.find(text.front()) == std::string_view::npos) return std::nullopt;
    return value;
}

}  // namespace

std::optional<pid_t> parentPidFromStat(std::string_view stat, pid_t pid) {
    // "<pid> (<comm>) <state> <ppid> ...": the command name may itself hold
    // spaces and parentheses, so the fields after it start at the last ')'.
    std::string_view head = stat;
    auto ownPid = takePid(head, " ");
    if (!ownPid || *ownPid != pid || !head.starts_with(" (")) return std::nullopt;

    auto close = stat.rfind(')');
    if (close == std::string_view::npos || close < stat.size() - head.size() + 2) return std::nullopt;
    std::string_view rest = stat.substr(close + 1);
    // " <state> " with a one-character state.
    if (rest.size() < 4 || rest[0] != ' ' || rest[1] == ' ' || rest[2] != ' ') return std::nullopt;
    rest.remove_prefix(3);
    return takePid(rest, " \n");
}

}  // namespace sonarel::procfs
