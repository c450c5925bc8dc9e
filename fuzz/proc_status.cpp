// The /proc/<pid>/status parser: any text is read without fault, and a file
// the kernel could write gives back its real uid and every NSpid field,
// whatever the process's name holds.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "linux/procfs/process_status.h"

using namespace sonarel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        const auto parsed = procfs::parseProcessStatus(in.ConsumeRemainingBytesAsString());
        for (pid_t pid : parsed.namespacePids) FUZZ_CHECK(pid >= 0);
        return 0;
    }
    // The kernel writes a name's line feeds and backslashes escaped.
    std::string name = in.ConsumeRandomLengthString(16);
    std::string escaped;
    for (char c : name)
        escaped += c == '\n' ? std::string("\\n") : c == '\\' ? std::string("\\\\") : std::string(1, c);
    const auto uid = in.ConsumeIntegral<uid_t>();
    std::vector<pid_t> nspid;
    std::string nspidLine;
    for (int depth = in.ConsumeIntegralInRange(1, 33); depth > 0; --depth) {
        nspid.push_back(in.ConsumeIntegralInRange<pid_t>(1, 4194304));
        nspidLine += "\t" + std::to_string(nspid.back());
    }
    const std::string status = "Name:\t" + escaped + "\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t" +
                               std::to_string(uid) + "\t" + std::to_string(in.ConsumeIntegral<uid_t>()) +
                               "\t0\t0\nNStgid:" + nspidLine + "\nNSpid:" + nspidLine +
                               "\nVmPeak:\t  100 kB\n";
    const auto parsed = procfs::parseProcessStatus(status);
    FUZZ_CHECK(parsed.realUid == uid);
    FUZZ_CHECK(parsed.namespacePids == nspid);
    return 0;
}
