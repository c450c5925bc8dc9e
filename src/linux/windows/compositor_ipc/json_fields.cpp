#include "linux/windows/compositor_ipc/json_fields.h"

#include <limits>

#include "linux/windows/source_limits.h"
#include "linux/windows/toplevel_entry.h"
#include "text/utf8.h"

namespace sonarel::compositor_ipc {

namespace {

// Walks a JSON text without building it, and stops at the first value past
// the limits of source_limits.h.
class LimitCheck : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<std::string> broken;  // the limit passed, once one was

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool value() {
        if (++values_ <= windows::maxJsonValues) return true;
        broken = "more than " + std::to_string(windows::maxJsonValues) + " JSON values";
        return false;
    }
    bool open() {
        if (++depth_ > windows::maxJsonDepth) {
            broken = "JSON nested deeper than " + std::to_string(windows::maxJsonDepth) + " levels";
            return false;
        }
        return value();
    }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t values_ = 0;
    std::size_t depth_ = 0;
};

}  // namespace

std::optional<nlohmann::json> parseJson(std::string_view text) {
    const std::string repaired = repairUtf8(text);
    LimitCheck check;
    if (!nlohmann::json::sax_parse(repaired, &check)) {
        if (check.broken) throw windows::OverLimit(*check.broken);
        return std::nullopt;
    }
    nlohmann::json document = nlohmann::json::parse(repaired, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return std::nullopt;
    return document;
}

windows::OverLimit tooManyWindows() {
    return windows::OverLimit("more than " + std::to_string(windows::maxWindowsPerSource) + " windows");
}

std::optional<std::string> stringField(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto value = object.find(key);
    if (value == object.end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::int64_t> pidField(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto value = object.find(key);
    if (value == object.end() || !value->is_number_integer()) return std::nullopt;
    // Unsigned values above the signed range come back negative here.
    std::int64_t pid =
        value->is_number_unsigned() && value->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()
            ? -1
            : value->get<std::int64_t>();
    if (pid < 1 || pid > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return pid;
}

std::vector<WindowEntry> entriesFromWindowObjects(const nlohmann::json& windows, const char* ownerKey) {
    std::vector<WindowEntry> entries;
    for (const auto& window : windows) {
        if (!window.is_object()) continue;
        if (entries.size() == windows::maxWindowsPerSource) throw tooManyWindows();
        entries.push_back(windows::toplevelEntry(stringField(window, "title"), pidField(window, "pid"),
                                                 stringField(window, ownerKey)));
    }
    return entries;
}

std::optional<std::vector<WindowEntry>> windowsFromScriptArray(std::string_view json, WindowFilter keep,
                                                               WindowOwner owner) {
    if (json.size() > windows::maxIpcReplyBytes)
        throw windows::OverLimit("reply over " + std::to_string(windows::maxIpcReplyBytes) + " bytes");
    auto document = parseJson(json);
    if (!document || !document->is_array()) return std::nullopt;
    std::vector<WindowEntry> entries;
    for (const auto& window : *document) {
        if (entries.size() == windows::maxWindowsPerSource) throw tooManyWindows();
        if (!window.is_object() || !keep(window)) continue;
        entries.push_back(
            windows::toplevelEntry(stringField(window, "title"), pidField(window, "pid"), owner(window)));
    }
    return entries;
}

}  // namespace sonarel::compositor_ipc
