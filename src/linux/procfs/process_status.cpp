#include "linux/procfs/process_status.h"

#include <charconv>

namespace sonarel::procfs {

namespace {

constexpr std::string_view blanks = " \t";

// The decimal numbers of a field's value, separated by blanks; empty when any
// of them is not a plain non-negative number that fits.
template <typename Number>
std::vector<Number> numbers(std::string_view value) {
    std::vector<Number> result;
    while (true) {
        auto first = value.find_first_not_of(blanks);
        if (first == std::string_view::npos) return result;
        value.remove_prefix(first);
        auto end = value.find_first_of(blanks);
        std::string_view word = value.substr(0, end);
        Number number{};
        auto [stop, error] = std::from_chars(word.data(), word.data() + word.size(), number);
        if (error != std::errc() || stop != word.data() + word.size() || word.front() == '-') return {};
        result.push_back(number);
        if (end == std::string_view::npos) return result;
        value.remove_prefix(end);
    }
}

}  // namespace

ProcessStatus parseProcessStatus(std::string_view status) {
    ProcessStatus parsed;
    while (!status.empty()) {
        auto end = status.find('\n');
        std::string_view line = status.substr(0, end);
        status = end == std::string_view::npos ? std::string_view{} : status.substr(end + 1);

        if (line.starts_with("Uid:")) {
            auto ids = numbers<uid_t>(line.substr(4));
            if (!ids.empty()) parsed.realUid = ids.front();
        } else if (line.starts_with("NSpid:")) {
            parsed.namespacePids = numbers<pid_t>(line.substr(6));
        }
    }
    return parsed;
}

}  // namespace sonarel::procfs
