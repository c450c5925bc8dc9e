#include "macos/app_bundle_path.h"

namespace sonarel::macos {

std::optional<std::string> enclosingAppBundlePath(std::string_view path) {
    constexpr std::string_view suffix = ".app";
    constexpr auto none = std::string_view::npos;
    // Only folders count: what follows the last slash is the file itself.
    for (std::size_t end = path.rfind('/'); end != none && end > 0;) {
        const std::size_t slash = path.rfind('/', end - 1);
        const std::size_t start = slash == none ? 0 : slash + 1;
        const std::string_view folder = path.substr(start, end - start);
        if (folder.size() > suffix.size() && folder.ends_with(suffix))
            return std::string(path.substr(0, end));
        if (slash == none) break;
        end = slash;
    }
    return std::nullopt;
}

}  // namespace sonarel::macos
