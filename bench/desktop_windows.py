#!/usr/bin/env python3
"""What the GNOME Shell and KWin window sources cost, on private headless
desktops (tests/e2e/desktop_sessions.py) with WINDOWS native windows of one
client: the time of one listing of each source (desktop_windows_bench,
Google Benchmark, connection kept), and KWin's and the helper's CPU while a
capture runs for SECONDS, with the windows idle and with one title changing
every second (a meeting's clock), against KWin with the same windows and no
helper.

    python3 bench/desktop_windows.py [--build-dir build/default] [--windows 50] [--seconds 20]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import helper_process  # noqa: E402
import sound_servers  # noqa: E402
from desktop_sessions import GnomeShell, KWin, WindowApp, name_the_helper, sound_env  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """CPU time of the process so far, threads that ended included, in clock
    ticks (10 ms here: over 30 s, one tick is 0.033 %)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def listing(build, desktop, benchmark):
    """Median time of one listing in milliseconds, windows listed, listings missed."""
    argv = [os.path.join(build, "bench", "desktop_windows_bench"), f"--benchmark_filter=^{benchmark}$",
            "--benchmark_format=json", "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
            "--benchmark_min_time=1"]
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=desktop.bus_address, XDG_RUNTIME_DIR=desktop.runtime)
    out = subprocess.run(argv, env=env, capture_output=True, check=True, text=True).stdout
    results = {b["aggregate_name"]: b for b in json.loads(out)["benchmarks"] if b.get("aggregate_name")}
    median = results["median"]
    return median["real_time"], int(median["windows"]), int(median["missed"])


def windows_args(count):
    args = []
    for i in range(count):
        args += ["--window", f"Window {i}", "org.example.Bench"]
    return args


def cpu_over(pids, seconds, retitle=None):
    """CPU seconds each pid used over `seconds`, retitling every second when asked."""
    before = {pid: cpu_seconds(pid) for pid in pids}
    stop = threading.Event()

    def clock():
        n = 0
        while not stop.wait(1):
            n += 1
            retitle(f"title 0 Weekly sync {n // 60:02}:{n % 60:02}")

    thread = threading.Thread(target=clock) if retitle else None
    if thread:
        thread.start()
    time.sleep(seconds)
    stop.set()
    if thread:
        thread.join()
    return {pid: cpu_seconds(pid) - before[pid] for pid in pids}


def kwin_costs(build, count, seconds, sound):
    kwin = KWin()
    try:
        app = WindowApp(kwin, [*windows_args(count), "--", "env", f"PULSE_SERVER={sound_env(sound)['PULSE_SERVER']}",
                               "parecord", "--device=mic", "/dev/null"])
        lock = threading.Lock()

        def retitle(line):
            with lock:
                app.command(line)

        try:
            time.sleep(2)
            rows = []
            idle = cpu_over([kwin.proc.pid], seconds)
            busy = cpu_over([kwin.proc.pid], seconds, retitle)
            rows.append(("KWin, no helper", idle[kwin.proc.pid], busy[kwin.proc.pid], None, None))
            host = subprocess.Popen(["sleep", "3600"])
            helper = subprocess.Popen([os.path.join(build, "sonarel"), "--self-pid", str(host.pid)],
                                      env=kwin.helper_env(sound_env(sound)), stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            try:
                time.sleep(3)
                idle = cpu_over([kwin.proc.pid, helper.pid], seconds)
                busy = cpu_over([kwin.proc.pid, helper.pid], seconds, retitle)
                rows.append(("KWin with the helper's script", idle[kwin.proc.pid], busy[kwin.proc.pid],
                             idle[helper.pid], busy[helper.pid]))
            finally:
                helper.kill()
                helper.wait()
                host.kill()
                host.wait()
            ms, listed, missed = listing(build, kwin, "kwin")
            return rows, ms, listed, missed
        finally:
            app.stop()
    finally:
        kwin.stop()


def gnome_costs(build, count, sound):
    subprocess.run(["cmake", "--build", build, "--target", "sonarel_gnome_shell_extension"], check=True,
                   stdout=subprocess.DEVNULL)
    version = subprocess.run(["gnome-shell", "--version"], capture_output=True, text=True, check=True).stdout
    legacy = int(version.split()[-1].split(".")[0]) < 45
    # The extension answers one executable: here the benchmark's.
    bench = os.path.join(build, "bench", "desktop_windows_bench")

    def install(extension, folder):
        shutil.copytree(extension, folder)
        name_the_helper(folder, bench)

    shell = GnomeShell(os.path.join(build, "gnome-shell", "legacy" if legacy else "module"), install=install)
    try:
        app = WindowApp(shell, windows_args(count))
        try:
            time.sleep(2)
            return listing(build, shell, "gnomeShell")
        finally:
            app.stop()
    finally:
        shell.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "build", "default"))
    parser.add_argument("--windows", type=int, default=50)
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()
    args.build_dir = os.path.abspath(args.build_dir)
    helper_process.TOOLS_DIR = os.path.join(args.build_dir, "tests")
    sound_servers.become_subreaper()
    sound = sound_servers.PulseAudioServer().start()
    try:
        rows, kwin_ms, kwin_listed, kwin_missed = kwin_costs(args.build_dir, args.windows, args.seconds, sound)
        gnome_ms, gnome_listed, gnome_missed = gnome_costs(args.build_dir, args.windows, sound)
    finally:
        sound.stop()
        sound_servers.reap_orphans()
    print(f"one listing, {args.windows} windows (median of 5 runs of desktop_windows_bench):")
    print(f"  GNOME Shell 43, extension   {gnome_ms:8.3f} ms  ({gnome_listed} windows listed, {gnome_missed} missed)")
    print(f"  KWin 5.27, script           {kwin_ms:8.3f} ms  ({kwin_listed} windows listed, {kwin_missed} missed)")
    print(f"CPU over {args.seconds:g} s with {args.windows} windows, a capture running "
          "(idle | one title changed every second):")
    for name, kwin_idle, kwin_busy, helper_idle, helper_busy in rows:
        line = f"  {name:31} KWin {kwin_idle / args.seconds * 100:5.2f} % | {kwin_busy / args.seconds * 100:5.2f} %"
        if helper_idle is not None:
            line += (f"   helper {helper_idle / args.seconds * 100:5.2f} % | "
                     f"{helper_busy / args.seconds * 100:5.2f} %")
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
