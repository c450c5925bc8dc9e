#!/usr/bin/env python3
"""Lists 500 windows under openbox on a private Xvfb, side by side: the
helper's X11 source (one one-shot listing, and one listing while following
as a reporting tick makes it, Google Benchmark) and `wmctrl -lp` (one run of
the program), and prints the times and the ratio.

    python3 bench/window_list_bench.py [--build-dir build/default] [--windows 500] [--runs 30]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import helper_process  # noqa: E402
from x_servers import Openbox, WindowClient, Xvfb, become_subreaper, wait_until  # noqa: E402


def wmctrl(env):
    return subprocess.run(["wmctrl", "-lp"], env=env, capture_output=True, check=True).stdout


def helper_listing(build, env, repetitions=5, min_time=None, benchmark="listWindows"):
    """Median time of one listing of the helper's X11 source (a one-shot
    listing; `liveListing`: one while following), in the benchmark's unit,
    its CPU time, and how many windows it listed."""
    argv = [os.path.join(build, "bench", "window_list_bench"), "--benchmark_format=json",
            f"--benchmark_filter=^{benchmark}", f"--benchmark_repetitions={repetitions}",
            "--benchmark_report_aggregates_only=true"]
    if min_time:
        argv.append(f"--benchmark_min_time={min_time}")
    out = subprocess.run(argv, env=env, capture_output=True, check=True, text=True).stdout
    results = {b["aggregate_name"]: b for b in json.loads(out)["benchmarks"] if b.get("aggregate_name")}
    median = results["median"]
    return median["real_time"], int(median["windows"]), median["cpu_time"]


def median_run_ms(run, runs):
    """Median wall time of `run()` in milliseconds."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        run()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


class ManagedWindows:
    """A private Xvfb under openbox with `count` titled windows of one client,
    ready once openbox manages them all."""

    def __init__(self, count):
        self.xvfb = Xvfb()
        self.wm = self.client = None
        try:
            self.wm = Openbox(self.xvfb)
            self.client = WindowClient(self.xvfb, ["--window", "--net-name", "Window", "--class", "bench", "Bench",
                                                   "--count", str(count)])
            self.env = self.xvfb.env()
            wait_until(lambda: wmctrl(self.env).count(b"\n") >= count, timeout=60, what="windows managed")
        except BaseException:
            self.stop()
            raise

    def stop(self):
        if self.client:
            self.client.stop()
        if self.wm:
            self.wm.stop()
        self.xvfb.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "build", "default"))
    parser.add_argument("--windows", type=int, default=500)
    parser.add_argument("--runs", type=int, default=30, help="runs of wmctrl -lp")
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)
    helper_process.TOOLS_DIR = os.path.join(build, "tests")

    become_subreaper()
    desktop = ManagedWindows(args.windows)
    try:
        listed = wmctrl(desktop.env).count(b"\n")
        ours_ms, ours_windows, _ = helper_listing(build, desktop.env)
        live_us, live_windows, live_cpu_us = helper_listing(build, desktop.env, benchmark="liveListing")
        wmctrl_ms = median_run_ms(lambda: wmctrl(desktop.env), args.runs)

        print(f"windows: {ours_windows} listed by the X11 source, {listed} by wmctrl -lp (openbox, Xvfb)")
        print(f"one-shot listing            median {ours_ms:8.3f} ms per call (5 repetitions)")
        print(f"live listing (following)    median {live_us / 1000:8.3f} ms wall, {live_cpu_us / 1000:.3f} ms CPU "
              f"of the process per listing ({live_windows} windows, 5 repetitions)")
        print(f"wmctrl -lp                  median {wmctrl_ms:8.3f} ms per run  ({args.runs} runs)")
        print(f"ratio                       {wmctrl_ms / ours_ms:8.1f}x faster")
    finally:
        desktop.stop()


if __name__ == "__main__":
    main()
