// The application id read from a sandbox's .flatpak-info: any key file is
// read without fault, and the id is the trimmed `name` of [Application].
#include "linux/procfs/flatpak_info.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"

using namespace sonarel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file = fuzz::asText(data, size);
    const auto id = procfs::appIdFromFlatpakInfo(file);
    if (!id) return 0;
    FUZZ_CHECK(!id->empty());
    FUZZ_CHECK(id->find('\n') == std::string::npos);
    FUZZ_CHECK(id->find_first_of(" \t\r") != 0 && id->find_last_of(" \t\r") != id->size() - 1);
    FUZZ_CHECK(file.find("[Application]") != std::string_view::npos);
    FUZZ_CHECK(file.find(*id) != std::string_view::npos);
    return 0;
}
