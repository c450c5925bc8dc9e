#!/usr/bin/env python3
"""What the wlr toplevel source costs, on a private headless sway (as the
end-to-end tests run it, as nobody) with WINDOWS native windows of one
client: the Google Benchmarks of wayland_windows_bench against it (one-shot
listings on a new and on the kept connection, a listing of the live copy,
and sway's IPC for comparison), the wall time of `sonarel --once`, and the
CPU and context switches of a monitoring helper that reads sway's windows
through the wlr list alone (no SWAYSOCK) while a capture runs, over SECONDS
with the windows idle and over SECONDS with one title changing every second.

    bench/wayland_windows.py [--build-dir build/default] [--helper PATH] [--windows 50] [--seconds 20]
                             (after cmake --build --preset default; as root)
"""
import argparse
import json
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))


def switches(pid):
    """Context switches of every thread of the process so far."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/status") as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


def benchmarks(binary, env):
    argv = [binary, "--benchmark_filter=ForeignToplevel|Sway", "--benchmark_format=json",
            "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"]
    out = subprocess.run(argv, env=env, capture_output=True, check=True, text=True).stdout
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            print(f"  {b['run_name']:40} {b['real_time']:9.3f} {b['time_unit']} "
                  f"(median of 5; {int(b.get('windows', 0))} windows)")


def once_times(helper_bin, env, runs=20):
    """Median wall time of `sonarel --once` reading the windows through the wlr list."""
    times = []
    for _ in range(runs):
        started = time.monotonic()
        subprocess.run([helper_bin, "--once"], env=env, capture_output=True, check=True, timeout=20)
        times.append(time.monotonic() - started)
    times.sort()
    print(f"  helper --once: {times[len(times) // 2] * 1000:.1f} ms wall (median of {runs})")


def helper_costs(helper_bin, env, client, seconds):
    # The end-to-end modules read where the test programs are as they load.
    import sound_servers as servers
    from desktop_windows import cpu_over
    from helper_process import Helper
    host = subprocess.Popen(["sleep", str(seconds * 3 + 60)])
    helper = Helper(["--self-pid", str(host.pid)], env=env, binary=helper_bin)
    try:
        helper.wait_for(lambda e: e["type"] == "clients" and e["windows"], timeout=20)
        for phase, retitle in (("windows idle", None), ("a title changing every second", client.command)):
            ctx = switches(helper.proc.pid)
            cpu = cpu_over([helper.proc.pid], seconds, retitle)[helper.proc.pid]
            ctx = switches(helper.proc.pid) - ctx
            print(f"  helper, a capture running, {phase}: CPU {cpu / seconds * 100:.2f} % of a core, "
                  f"{ctx / seconds:.1f} context switches/s over {seconds} s")
    finally:
        helper.stop()
        servers.stop_process(host)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "default"))
    parser.add_argument("--helper", help="the helper to measure (default: the build's)")
    parser.add_argument("--bench", help="the benchmark binary (default: the build's)")
    parser.add_argument("--windows", type=int, default=50)
    parser.add_argument("--seconds", type=int, default=20)
    args = parser.parse_args()
    os.environ.setdefault("SONAREL_TOOLS_DIR", os.path.join(args.build_dir, "tests"))

    import sound_servers as servers
    from wayland_servers import NobodyPulseAudio, NobodySession, SessionClient, Sway

    servers.become_subreaper()
    session = NobodySession()
    sound = NobodyPulseAudio(session).start()
    sway = Sway(session)
    try:
        windows = []
        for n in range(args.windows):
            windows += ["--window", f"Window {n}", "wayland_window_client"]
        client = SessionClient(sway, [*windows, "--", "parecord", "--device=mic", "/dev/null"])
        env = sway.helper_env(sound.env, ipc=False)
        print(f"sway {args.windows} windows of one client; {os.cpu_count()} CPUs, "
              f"load {os.getloadavg()[0]:.2f}")
        benchmarks(args.bench or os.path.join(args.build_dir, "bench", "wayland_windows_bench"),
                   dict(env, SWAYSOCK=sway.socket))
        once_times(args.helper or os.path.join(args.build_dir, "sonarel"), env)
        helper_costs(args.helper or os.path.join(args.build_dir, "sonarel"), env, client, args.seconds)
        client.stop()
    finally:
        sway.stop()
        sound.stop()
        session.remove()
        servers.reap_orphans()


if __name__ == "__main__":
    main()
