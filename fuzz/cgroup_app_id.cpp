// The application id read from /proc/<pid>/cgroup: any file is read without
// fault, and the id of a desktop scope, escaped as systemd escapes unit
// names, is read back exactly.
#include "linux/procfs/cgroup_app_id.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"

using namespace sonarel;

namespace {

// systemd's unit name escaping: every byte but letters, digits, ":", "_"
// and a "." that does not lead becomes \xNN.
std::string escapeUnitName(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == ':' || c == '_' || (c == '.' && i > 0);
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        const auto id = procfs::appIdFromCgroups(in.ConsumeRemainingBytesAsString());
        FUZZ_CHECK(!id || !id->empty());
        return 0;
    }
    const std::string id = in.ConsumeRandomLengthString(64);
    const std::string launcher = in.ConsumeBool() ? "gnome-" : "";
    const std::string file = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-" + launcher +
                             escapeUnitName(id) + "-" + std::to_string(in.ConsumeIntegral<std::uint32_t>()) +
                             ".scope\n";
    const auto read = procfs::appIdFromCgroups(file);
    FUZZ_CHECK(id.empty() ? !read : read == id);
    FUZZ_CHECK(procfs::unescapeUnitName(escapeUnitName(id)) == id);
    return 0;
}
