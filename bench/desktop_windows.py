#!/usr/bin/env python3
"""What the GNOME Shell and KWin window sources cost, on private headless
desktops (tests/e2e/desktop_sessions.py) with WINDOWS native windows of one
client: the time of one listing of each source (desktop_windows_bench,
Google Benchmark, connection kept), and the desktop's and the helper's CPU
while a capture runs for SECONDS, with the windows idle and with one title
changing every second (a meeting's clock), against the desktop with the same
windows and no helper. On GNOME Shell also the calls the helper makes into
the shell per report while it monitors the call (counted on the bus by
dbus-monitor: methods of the extension, and the bus library's Ping), and
the helper's wakeups with the shell running, no call and no window changing.

    python3 bench/desktop_windows.py [--build-dir build/default] [--windows 50] [--seconds 20] [--only gnome]
"""
import argparse
import collections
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
from process_costs import wakeups_per_second  # noqa: E402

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


def capturing_app(desktop, count, sound):
    """A client with `count` windows whose child captures, and a function
    that sends it a command from any thread."""
    app = WindowApp(desktop, [*windows_args(count), "--", "env", f"PULSE_SERVER={sound_env(sound)['PULSE_SERVER']}",
                              "parecord", "--device=mic", "/dev/null"])
    lock = threading.Lock()

    def retitle(line):
        with lock:
            app.command(line)

    return app, retitle


def kwin_costs(build, count, seconds, sound):
    kwin = KWin()
    try:
        app, retitle = capturing_app(kwin, count, sound)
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


class BusCalls:
    """Method calls to the extension and to its connection's Ping, as
    dbus-monitor sees them on the session bus: (time, member) each."""

    RULES = ["type='method_call',interface='org.sonarel.Windows1'",
             "type='method_call',interface='org.freedesktop.DBus.Peer'"]

    def __init__(self, address):
        self.proc = subprocess.Popen(["dbus-monitor", "--address", address, "--monitor", *self.RULES],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.calls = []
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("method call ") and "member=" in line:
                self.calls.append((time.time(), line.rsplit("member=", 1)[1].strip()))

    def between(self, start, end):
        return collections.Counter(member for at, member in self.calls if start <= at < end)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.thread.join(timeout=5)


class Reports:
    """The times of a monitoring helper's clients reports."""

    def __init__(self, helper):
        self.helper = helper
        self.times = []
        self.windows = 0
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            try:
                event = self.helper.next_event(timeout=3600)
            except (EOFError, TimeoutError, ValueError):
                return
            if event["type"] == "clients":
                self.times.append(time.time())
                self.windows = max(self.windows, len(event["windows"]))

    def between(self, start, end):
        return len([t for t in self.times if start <= t < end])


def extension_build(build):
    subprocess.run(["cmake", "--build", build, "--target", "sonarel_gnome_shell_extension"], check=True,
                   stdout=subprocess.DEVNULL)
    version = subprocess.run(["gnome-shell", "--version"], capture_output=True, text=True, check=True).stdout
    legacy = int(version.split()[-1].split(".")[0]) < 45
    return os.path.join(build, "gnome-shell", "legacy" if legacy else "module")


def shell_answering(build, executable):
    """A headless GNOME Shell whose extension answers `executable` alone."""

    def install(extension, folder):
        shutil.copytree(extension, folder)
        name_the_helper(folder, executable)

    return GnomeShell(extension_build(build), install=install)


def gnome_monitoring_costs(build, count, seconds, sound):
    """The shell's CPU without and with the helper, the helper's calls into
    the shell per report while it monitors a call, and its wakeups once the
    call has ended."""
    sonarel = os.path.join(build, "sonarel")
    shell = shell_answering(build, sonarel)
    try:
        app, retitle = capturing_app(shell, count, sound)
        try:
            time.sleep(2)
            pid = shell.proc.pid
            idle = cpu_over([pid], seconds)
            busy = cpu_over([pid], seconds, retitle)
            rows = [("GNOME Shell, no helper", idle[pid], busy[pid], None, None)]
            host = subprocess.Popen(["sleep", "3600"])
            calls = BusCalls(shell.bus_address)
            helper = helper_process.Helper(["--self-pid", str(host.pid), "--fast-ms", "200",
                                            "--fast-window-ms", "3600000"],
                                           env=shell.helper_env(sound_env(sound)), binary=sonarel)
            reports = Reports(helper)
            try:
                time.sleep(3)
                start = time.time()
                idle = cpu_over([pid, helper.proc.pid], seconds)
                middle = time.time()
                busy = cpu_over([pid, helper.proc.pid], seconds, retitle)
                end = time.time()
                rows.append(("GNOME Shell with the helper", idle[pid], busy[pid], idle[helper.proc.pid],
                             busy[helper.proc.pid]))
                still = (calls.between(start, middle), reports.between(start, middle))
                changing = (calls.between(middle, end), reports.between(middle, end))
                windows = reports.windows
            finally:
                helper.stop()
                calls.stop()
            # No call: a helper with its default intervals idles beside the shell.
            os.kill(app.child, 9)
            helper = helper_process.Helper(["--self-pid", str(host.pid)], env=shell.helper_env(sound_env(sound)),
                                           binary=sonarel)
            try:
                helper.wait_for(lambda e: e["type"] == "clients", timeout=30)
                time.sleep(3)
                [(wakeups, threads)] = wakeups_per_second([helper.proc.pid], seconds)
            finally:
                helper.stop()
                host.kill()
                host.wait()
            return rows, still, changing, (wakeups, threads), windows
        finally:
            app.stop()
    finally:
        shell.stop()


def gnome_calls_per_report(build, count, seconds, sound):
    """Calls a monitoring helper makes into GNOME Shell per report while it
    follows a call (reports every 200 ms) with `count` windows, none of them
    changing, over `seconds`: (methods of the extension, Peer.Ping, reports)."""
    sonarel = os.path.join(build, "sonarel")
    shell = shell_answering(build, sonarel)
    try:
        app, _ = capturing_app(shell, count, sound)
        host = subprocess.Popen(["sleep", "3600"])
        calls = BusCalls(shell.bus_address)
        helper = helper_process.Helper(["--self-pid", str(host.pid), "--fast-ms", "200", "--fast-window-ms",
                                        "3600000"], env=shell.helper_env(sound_env(sound)), binary=sonarel)
        try:
            reports = Reports(helper)
            helper.wait_for(lambda e: e["type"] == "clients" and e["windows"], timeout=30)
            start = time.time()
            time.sleep(seconds)
            counted, reported = calls.between(start, time.time()), reports.between(start, time.time())
        finally:
            helper.stop()
            calls.stop()
            host.kill()
            host.wait()
            app.stop()
        extension = sum(n for member, n in counted.items() if member != "Ping")
        return extension, counted["Ping"], reported
    finally:
        shell.stop()


def gnome_costs(build, count, sound):
    # The extension answers one executable: here the benchmark's.
    shell = shell_answering(build, os.path.join(build, "bench", "desktop_windows_bench"))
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
    parser.add_argument("--only", choices=["gnome", "kwin"], help="one desktop only")
    args = parser.parse_args()
    args.build_dir = os.path.abspath(args.build_dir)
    helper_process.TOOLS_DIR = os.path.join(args.build_dir, "tests")
    sound_servers.become_subreaper()
    sound = sound_servers.PulseAudioServer().start()
    rows = []
    try:
        if args.only != "gnome":
            kwin_rows, kwin_ms, kwin_listed, kwin_missed = kwin_costs(args.build_dir, args.windows, args.seconds,
                                                                      sound)
            rows += [("KWin", *row) for row in kwin_rows]
        if args.only != "kwin":
            gnome_rows, still, changing, wakeups, gnome_windows = gnome_monitoring_costs(
                args.build_dir, args.windows, args.seconds, sound)
            rows += [("GNOME Shell", *row) for row in gnome_rows]
            gnome_ms, gnome_listed, gnome_missed = gnome_costs(args.build_dir, args.windows, sound)
    finally:
        sound.stop()
        sound_servers.reap_orphans()
    print(f"one listing, {args.windows} windows (median of 5 runs of desktop_windows_bench):")
    if args.only != "kwin":
        print(f"  GNOME Shell, extension      {gnome_ms:8.3f} ms  ({gnome_listed} windows listed, "
              f"{gnome_missed} missed)")
    if args.only != "gnome":
        print(f"  KWin, script                {kwin_ms:8.3f} ms  ({kwin_listed} windows listed, {kwin_missed} missed)")
    if args.only != "kwin":
        print(f"calls into GNOME Shell per report while monitoring a call ({gnome_windows} windows reported; "
              "methods of the extension, Peer.Ping):")
        for label, (counted, reports) in (("no window changing", still), ("one title changed every second",
                                                                           changing)):
            extension = sum(n for member, n in counted.items() if member != "Ping")
            print(f"  {label:31} {extension / max(reports, 1):5.2f} + {counted['Ping'] / max(reports, 1):5.2f} Ping "
                  f"({dict(counted)} over {reports} reports)")
        print(f"helper's wakeups with the shell running, no call, no window changing: {wakeups[0]:.2f}/s "
              f"({wakeups[1]} threads, over {args.seconds:g} s)")
    print(f"CPU over {args.seconds:g} s with {args.windows} windows, a capture running "
          "(idle | one title changed every second):")
    for desktop, name, desktop_idle, desktop_busy, helper_idle, helper_busy in rows:
        line = (f"  {name:31} {desktop} {desktop_idle / args.seconds * 100:5.2f} % | "
                f"{desktop_busy / args.seconds * 100:5.2f} %")
        if helper_idle is not None:
            line += (f"   helper {helper_idle / args.seconds * 100:5.2f} % | "
                     f"{helper_busy / args.seconds * 100:5.2f} %")
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
