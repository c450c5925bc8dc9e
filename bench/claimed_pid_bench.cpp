// Cost of checking the pid a sound-server client reports for itself: the
// check of a pid that is the client's own (every new stream and client pays
// it once), and the walk through every process's status that only a pid
// failing its check pays (a sandboxed client, or one that lies), with 500
// processes in a fixture /proc tree and on the live /proc.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "linux/procfs/claimed_process.h"
#include "linux/procfs/machine_id.h"
#include "linux/procfs/process_ids.h"

namespace {

namespace fs = std::filesystem;
using sonarel::procfs::ClaimedProcesses;
using sonarel::procfs::ProcessClaim;

constexpr int processCount = 500;
constexpr pid_t firstPid = 1000;

// A /proc tree of `processCount` processes of one user, the last of which is
// pid 1 in a pid namespace of its own; status files as long as real ones.
class FixtureTree {
public:
    FixtureTree() {
        std::string pattern = (fs::temp_directory_path() / "sonarel-bench-claims-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = pattern;
        for (pid_t pid = firstPid; pid < firstPid + processCount; ++pid) {
            const bool sandboxed = pid == firstPid + processCount - 1;
            fs::path dir = root_ / std::to_string(pid);
            fs::create_directories(dir);
            fs::create_symlink("/usr/bin/pacat", dir / "exe");
            std::ofstream(dir / "comm") << "parecord\n";
            std::string nspid = std::to_string(pid) + (sandboxed ? "\t1" : "");
            std::ofstream status(dir / "status");
            status << "Name:\tparecord\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t" << pid
                   << "\nNgid:\t0\nPid:\t" << pid
                   << "\nPPid:\t1\nTracerPid:\t0\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\nFDSize:\t64\n"
                   << "Groups:\t0\nNStgid:\t" << nspid << "\nNSpid:\t" << nspid << "\nNSpgid:\t" << nspid
                   << "\nNSsid:\t" << nspid << "\n";
            // The rest of a real status file: memory, signals, capabilities.
            for (int line = 0; line < 45; ++line) status << "Field" << line << ":\t0000000000000000 kB\n";
        }
    }
    ~FixtureTree() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::string root() const { return root_.string(); }

private:
    fs::path root_;
};

std::optional<uid_t> rootOnly(const std::string& name) {
    return name == "root" ? std::optional<uid_t>(0) : std::nullopt;
}

// The common path: a pid that is the client's own checks out at once.
void BM_Check_OwnPid_Fixture(benchmark::State& state) {
    FixtureTree tree;
    ClaimedProcesses processes(tree.root(), std::nullopt, rootOnly);
    ProcessClaim claim{firstPid, "pacat", "root", std::nullopt};
    for (auto _ : state) benchmark::DoNotOptimize(processes.resolve(claim));
}
BENCHMARK(BM_Check_OwnPid_Fixture);

// A sandbox's first process reports pid 1: the check fails, and every one of
// the 500 status files is read to find it.
void BM_Resolve_SandboxedPid1_Fixture500(benchmark::State& state) {
    FixtureTree tree;
    ClaimedProcesses processes(tree.root(), std::nullopt, rootOnly);
    ProcessClaim claim{1, "pacat", "root", std::nullopt};
    if (processes.resolve(claim).pid != firstPid + processCount - 1) std::abort();
    for (auto _ : state) benchmark::DoNotOptimize(processes.resolve(claim));
    state.counters["processes"] = processCount;
}
BENCHMARK(BM_Resolve_SandboxedPid1_Fixture500)->Unit(benchmark::kMillisecond);

// 500 sleeping children of this process, on top of whatever else runs.
class SleepingChildren {
public:
    explicit SleepingChildren(int count) {
        for (int i = 0; i < count; ++i) {
            pid_t pid = ::fork();
            if (pid == 0) {
                ::pause();
                ::_exit(0);
            }
            if (pid < 0) break;
            pids_.push_back(pid);
        }
    }
    ~SleepingChildren() {
        for (pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> pids_;
};

// The live /proc, with 500 more processes: a pid that names no process in
// any namespace costs a full walk, the most a check can cost.
void BM_Resolve_LyingPid_Live500More(benchmark::State& state) {
    SleepingChildren children(processCount);
    ClaimedProcesses processes("/proc", sonarel::procfs::readMachineId());
    ProcessClaim claim{1, "claimed_pid_bench", "root", std::nullopt};
    for (auto _ : state) benchmark::DoNotOptimize(processes.resolve(claim));
    state.counters["processes"] = static_cast<double>(sonarel::procfs::listProcessIds("/proc").size());
}
BENCHMARK(BM_Resolve_LyingPid_Live500More)->Unit(benchmark::kMillisecond);

// The live common path: this process's own pid, binary and user.
void BM_Check_OwnPid_Live(benchmark::State& state) {
    ClaimedProcesses processes("/proc", sonarel::procfs::readMachineId());
    ProcessClaim claim{::getpid(), "claimed_pid_bench", "root", sonarel::procfs::readMachineId()};
    if (processes.resolve(claim).pid != ::getpid()) std::abort();
    for (auto _ : state) benchmark::DoNotOptimize(processes.resolve(claim));
}
BENCHMARK(BM_Check_OwnPid_Live);

}  // namespace

BENCHMARK_MAIN();
