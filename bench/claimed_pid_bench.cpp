// Cost of checking the pid a sound-server client reports for itself: the
// check of a pid that is the client's own (every new stream and client pays
// it once), and the walk through every process's status that only a pid
// failing its check pays (a sandboxed client, or one that lies), with 500
// processes in a fixture /proc tree and on the live /proc. Then the whole
// decision for one new stream on the live machine, evidence included (the
// kernel's dump of Unix sockets, the claimed processes' descriptors), with
// 600 more processes and 5,000 more Unix sockets: median and worst.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "linux/procfs/claimed_process.h"
#include "linux/procfs/machine_id.h"
#include "linux/procfs/process_ids.h"
#include "linux/pulse/owner_checks.h"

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
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // gone with the bench, however it ends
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

// A listening socket in a folder of its own, standing for the sound server.
class FakeServer {
public:
    FakeServer() {
        std::string pattern = (fs::temp_directory_path() / "sonarel-bench-server-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder_ = pattern;
        path_ = folder_ + "/native";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = this->address();
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0) {
            std::abort();
        }
    }
    ~FakeServer() {
        for (pid_t holder : holders_) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        for (int fd : fds_) ::close(fd);
        ::close(listener_);
        fs::remove_all(folder_);
    }
    sockaddr_un address() const {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        return address;
    }
    // Connects this process, and takes the server's end.
    void connectHere() {
        int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = this->address();
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
        fds_.push_back(client);
        accept();
    }
    void accept() { fds_.push_back(::accept(listener_, nullptr, nullptr)); }
    // Other Unix sockets of the session, connected in pairs and held by a
    // process of their own.
    void addPairs(int count) {
        std::vector<int> pairs;
        for (int i = 0; i < count; ++i) {
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::abort();
            pairs.insert(pairs.end(), pair, pair + 2);
        }
        pid_t holder = ::fork();
        if (holder == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::pause();
            ::_exit(0);
        }
        holders_.push_back(holder);
        for (int fd : pairs) ::close(fd);
    }
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
    int listener_ = -1;
    std::vector<int> fds_;
    std::vector<pid_t> holders_;
};

// A process that is pid 1 in a pid namespace of its own and holds a
// connection to the server, as a sandboxed client does. Needs the right to
// make a namespace; without it the sandboxed case is skipped.
class SandboxedClient {
public:
    explicit SandboxedClient(FakeServer& server) {
        int ready[2];
        if (::pipe(ready) != 0) std::abort();
        outer_ = ::fork();
        if (outer_ == 0) {
            // Holds none of the bench's own sockets, as a real client would not.
            ::close_range(3, static_cast<unsigned>(ready[1]) - 1, 0);
            ::close_range(static_cast<unsigned>(ready[1]) + 1, ~0u, 0);
            if (::unshare(CLONE_NEWPID) != 0) ::_exit(1);
            pid_t inner = ::fork();
            if (inner == 0) {
                int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address = server.address();
                if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
                char byte = 1;
                if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
                ::pause();
                ::_exit(0);
            }
            ::waitpid(inner, nullptr, 0);
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        made_ = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (made_) server.accept();
    }
    ~SandboxedClient() {
        ::kill(outer_, SIGKILL);
        ::waitpid(outer_, nullptr, 0);
    }
    bool made() const { return made_; }

private:
    pid_t outer_ = -1;
    bool made_ = false;
};

// A new recording whose client reports `pid` as its own, checked from
// nothing (as for a stream that just appeared), each time timed.
void timeNewStreams(benchmark::State& state, const std::string& serverPath, const std::string& pid) {
    using namespace sonarel::pulse;
    PulseOwnerChecks checks(evidenceOnThisMachine());
    checks.setServerPath(serverPath);
    PulseState server;
    server.sources[0] = {"mic", kPulseNoIndex, 2};
    server.clients[5] = {{{pulse_keys::processId, pid}, {pulse_keys::processBinary, "claimed_pid_bench"}},
                         std::nullopt};
    server.sourceOutputs[5] = {0, 5, false, "speex-float-1", {}, std::nullopt};
    std::vector<double> times;
    for (auto _ : state) {
        checks.clear();
        PulseState fresh = server;
        auto start = std::chrono::steady_clock::now();
        checks.apply(fresh);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!fresh.sourceOutputs[5].checkedPid) {
            state.SkipWithError("the claim was not confirmed");
            break;
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["worst_ms"] = times.back();
    state.counters["processes"] = static_cast<double>(sonarel::procfs::listProcessIds("/proc").size());
}

constexpr int moreProcesses = 600;
constexpr int moreSocketPairs = 2500;  // 5,000 sockets

void raiseDescriptorLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// A host process's own pid: the dump, then one process's descriptors.
void BM_NewStream_OwnPid_Live600_5000Sockets(benchmark::State& state) {
    raiseDescriptorLimit();
    SleepingChildren children(moreProcesses);
    FakeServer server;
    server.addPairs(moreSocketPairs);
    server.connectHere();
    timeNewStreams(state, server.path(), std::to_string(::getpid()));
}
BENCHMARK(BM_NewStream_OwnPid_Live600_5000Sockets)->Unit(benchmark::kMillisecond);

// A sandbox's pid 1: the dump, the walk through /proc, the candidates'
// descriptors.
void BM_NewStream_SandboxedPid1_Live600_5000Sockets(benchmark::State& state) {
    raiseDescriptorLimit();
    SleepingChildren children(moreProcesses);
    FakeServer server;
    server.addPairs(moreSocketPairs);
    SandboxedClient sandboxed(server);
    if (!sandboxed.made()) {
        state.SkipWithError("cannot make a pid namespace here");
        return;
    }
    timeNewStreams(state, server.path(), "1");
}
BENCHMARK(BM_NewStream_SandboxedPid1_Live600_5000Sockets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
