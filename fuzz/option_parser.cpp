// The command-line parser over any argument vector: the input split at NUL
// bytes, each argument repaired to UTF-8 as the console hands it over.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "options/options.h"
#include "output/event_stream.h"
#include "support/console_model.h"
#include "support/process_table_model.h"
#include "support/virtual_dispatch.h"
#include "text/one_line.h"

using namespace sonarel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"sonarel"};
    std::string_view rest = fuzz::asText(data, size);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        args.push_back(repairUtf8(rest.substr(0, end)));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }

    testing::ConsoleModel console(args);
    testing::VirtualDispatch dispatch;
    EventStream stream(console, dispatch);
    testing::ProcessTableModel processes;
    processes.setParentOfSelf(4242);

    const Options options = parseOptions(console, processes, stream);

    FUZZ_CHECK(options.fastMs >= 200);
    FUZZ_CHECK(options.slowMs >= 500);
    FUZZ_CHECK(options.fastWindowMs >= 0);
    FUZZ_CHECK(options.ignorePrefixes.size() < args.size());
    for (const std::string& prefix : options.ignorePrefixes) FUZZ_CHECK(!prefix.empty());
    FUZZ_CHECK(console.out().empty());

    // Every diagnostic line names one whole argument, escaped to stay on
    // its line, in the order they were passed.
    std::size_t next = 1;
    for (const std::string& line : console.errLines()) {
        const std::string_view lead = "[Sonarel] ignoring unknown argument ";
        FUZZ_CHECK(line.starts_with(lead));
        while (next < args.size() && oneLine(args[next]) != std::string_view(line).substr(lead.size()))
            ++next;
        FUZZ_CHECK(next < args.size());
        ++next;
    }
    return 0;
}
