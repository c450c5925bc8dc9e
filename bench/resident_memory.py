#!/usr/bin/env python3
"""Where the monitoring helper's resident memory goes, beside `pactl subscribe`'s.

Starts a private PulseAudio, optionally `--captures` steady captures (parecord
on the microphone) and, with `--windows`, an Xvfb with openbox and ten X
clients of five windows each (the first `--captures` of them run the captures
as their children, as call applications do). Then runs the helper monitoring
and `pactl subscribe` side by side for `--seconds`, sampling both, and prints
for each: the peak resident set (VmHWM), the largest VmRSS sampled, the
threads; then, per mapping (each library, the executable, the heap, the
anonymous mappings: thread stacks and malloc arenas), the resident and the
privately dirtied kilobytes of both, largest difference first.

    bench/resident_memory.py [--seconds 60] [--captures 5] [--windows]
                             [--build-dir build/default] [--top 25]
"""
import argparse
import collections
import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import helper_process  # noqa: E402
from sound_servers import PulseAudioServer, become_subreaper, reap_orphans  # noqa: E402
from x_servers import LineReader, Openbox, Xvfb  # noqa: E402


def status_fields(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.split()[0] if value.split() else ""
    return fields


def mappings(pid):
    """Resident and private dirty kB of each mapped file (by name) and of the
    heap, the main stack and the anonymous mappings, summed over mappings."""
    totals = collections.defaultdict(lambda: [0, 0])
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if not fields[0].endswith(":"):
                name = os.path.basename(fields[5]) if len(fields) > 5 else "[anonymous]"
            elif fields[0] == "Rss:":
                totals[name][0] += int(fields[1])
            elif fields[0] == "Private_Dirty:":
                totals[name][1] += int(fields[1])
    return totals


class Watched:
    """A child whose standard output is drained, and whose VmRSS is sampled."""

    def __init__(self, argv, env):
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.first_line = threading.Event()
        self.largest_rss = 0
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        for _ in self.proc.stdout:
            self.first_line.set()

    def sample(self):
        self.largest_rss = max(self.largest_rss, int(status_fields(self.proc.pid)["VmRSS"]))

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def x_client(env, args):
    app = subprocess.Popen([helper_process.tool("x_window_client"), *args], env=env, stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE)
    LineReader(app.stdout, "x_window_client").read_line()
    return app


def report(name, watched):
    fields = status_fields(watched.proc.pid)
    print(f"{name}: VmHWM {fields['VmHWM']} kB, largest VmRSS sampled {watched.largest_rss} kB, "
          f"RssAnon {fields['RssAnon']} kB, RssFile {fields['RssFile']} kB, threads {fields['Threads']}")


def compare_mappings(helper, reference, top):
    ours, theirs = mappings(helper.proc.pid), mappings(reference.proc.pid)
    # The executables differ in name; they are compared with each other.
    exe = os.path.basename(os.readlink(f"/proc/{helper.proc.pid}/exe"))
    ref_exe = os.path.basename(os.readlink(f"/proc/{reference.proc.pid}/exe"))
    theirs["(executable)"] = theirs.pop(ref_exe, [0, 0])
    ours["(executable)"] = ours.pop(exe, [0, 0])
    names = sorted(set(ours) | set(theirs), key=lambda n: theirs.get(n, [0, 0])[0] - ours.get(n, [0, 0])[0])
    print(f"\n{'mapping':32} {'helper rss':>10} {'dirty':>6} {'pactl rss':>10} {'dirty':>6} {'diff':>6}")
    for n in names[:top]:
        a, b = ours.get(n, [0, 0]), theirs.get(n, [0, 0])
        print(f"{n[:32]:32} {a[0]:10} {a[1]:6} {b[0]:10} {b[1]:6} {a[0] - b[0]:+6}")
    total_a, total_b = sum(v[0] for v in ours.values()), sum(v[0] for v in theirs.values())
    print(f"{'total':32} {total_a:10} {'':6} {total_b:10} {'':6} {total_a - total_b:+6}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "default"))
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--captures", type=int, default=0)
    parser.add_argument("--windows", action="store_true", help="an Xvfb with 50 windows, and DISPLAY set")
    parser.add_argument("--top", type=int, default=25, help="mappings listed")
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)
    helper_process.TOOLS_DIR = os.path.join(build, "tests")

    become_subreaper()
    server = PulseAudioServer().start()
    xvfb = wm = None
    apps, watched = [], []
    try:
        env = dict(server.env)
        if args.windows:
            xvfb = Xvfb()
            wm = Openbox(xvfb)
            env["DISPLAY"] = xvfb.display
            for i in range(10):
                capture = ["--", *server.capture_argv(f"org.example.Call{i}")] if i < args.captures else []
                apps.append(x_client(env, ["--window", "--net-name", f"Call {i} — Meeting", "--class", "meeting",
                                           "Meeting", "--count", "5", *capture]))
        for i in range(len(apps), args.captures):
            apps.append(server.start_client(server.capture_argv(f"org.example.Call{i}")))
        if args.captures:
            server.wait_source_outputs(args.captures)

        # --self-pid 0: the captures run under this script, the helper's parent too.
        helper = Watched([os.path.join(build, "sonarel"), "--self-pid", "0"], env)
        watched.append(helper)
        subscribe = Watched(["pactl", "subscribe"], server.env)
        watched.append(subscribe)
        if not helper.first_line.wait(10):
            raise RuntimeError("the helper wrote nothing within 10 s")
        end = time.monotonic() + args.seconds
        while time.monotonic() < end:
            for w in watched:
                w.sample()
            time.sleep(0.2)
        what = f"{args.captures} captures" + (", DISPLAY with 50 windows" if args.windows else ", no DISPLAY")
        print(f"{args.seconds:g} s monitoring, {what}\n")
        report("helper", helper)
        report("pactl subscribe", subscribe)
        compare_mappings(helper, subscribe, args.top)
    finally:
        for w in watched:
            w.stop()
        for app in apps:
            if app.stdin:
                app.stdin.close()  # an X client ends, and its capture with it
            app.terminate()
            app.wait(timeout=10)
        if wm:
            wm.stop()
        if xvfb:
            xvfb.stop()
        server.stop()
        reap_orphans()


if __name__ == "__main__":
    main()
