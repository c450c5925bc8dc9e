// The /proc/<pid>/stat parser: any text is refused or read without fault,
// and a line the kernel could write gives back its parent pid whatever the
// command name holds (spaces, parentheses, line feeds).
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "linux/procfs/stat.h"

using namespace sonarel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto pid = in.ConsumeIntegralInRange<pid_t>(1, 4194304);
    if (in.ConsumeBool()) {
        const auto parent = procfs::parentPidFromStat(in.ConsumeRemainingBytesAsString(), pid);
        FUZZ_CHECK(!parent || *parent >= 0);
        return 0;
    }
    const auto ppid = in.ConsumeIntegralInRange<pid_t>(0, 4194304);
    std::string comm = in.ConsumeRandomLengthString(16);
    std::erase(comm, '\0');
    char state = in.ConsumeIntegralInRange<char>('A', 'z');
    std::string tail;
    for (int fields = in.ConsumeIntegralInRange(0, 8); fields > 0; --fields) {
        tail += " " + std::to_string(in.ConsumeIntegral<std::int64_t>());
    }
    const std::string stat =
        std::to_string(pid) + " (" + comm + ") " + state + " " + std::to_string(ppid) + tail + "\n";
    FUZZ_CHECK(procfs::parentPidFromStat(stat, pid) == ppid);
    FUZZ_CHECK(!procfs::parentPidFromStat(stat, pid + 1));
    return 0;
}
