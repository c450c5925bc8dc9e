#!/usr/bin/env python3
"""Lists 500 windows under openbox on a private Xvfb, side by side: the
helper's X11 window list (one listWindows call, Google Benchmark) and
`wmctrl -lp` (one run of the program), and prints both times and the ratio.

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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "build", "default"))
    parser.add_argument("--windows", type=int, default=500)
    parser.add_argument("--runs", type=int, default=30, help="runs of wmctrl -lp")
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)
    os.environ["SONAREL_TOOLS_DIR"] = os.path.join(build, "tests")
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
    from x_servers import Openbox, WindowClient, Xvfb, become_subreaper, wait_until

    become_subreaper()
    xvfb = Xvfb()
    wm = client = None
    try:
        wm = Openbox(xvfb)
        client = WindowClient(xvfb, ["--window", "--net-name", "Window", "--class", "bench", "Bench",
                                     "--count", str(args.windows)])
        env = xvfb.env()

        def wmctrl():
            return subprocess.run(["wmctrl", "-lp"], env=env, capture_output=True, check=True).stdout

        wait_until(lambda: wmctrl().count(b"\n") >= args.windows, timeout=60, what="windows managed")
        listed = wmctrl().count(b"\n")

        out = subprocess.run([os.path.join(build, "bench", "window_list_bench"), "--benchmark_format=json",
                              "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                             env=env, capture_output=True, check=True, text=True).stdout
        results = {b["aggregate_name"]: b for b in json.loads(out)["benchmarks"] if b.get("aggregate_name")}
        ours_ms = results["median"]["real_time"]
        ours_windows = int(results["median"]["windows"])

        times = []
        for _ in range(args.runs):
            start = time.perf_counter()
            wmctrl()
            times.append((time.perf_counter() - start) * 1000)
        wmctrl_ms = statistics.median(times)

        print(f"windows: {ours_windows} listed by X11WindowList, {listed} by wmctrl -lp (openbox, Xvfb)")
        print(f"X11WindowList::listWindows  median {ours_ms:8.3f} ms per call (5 repetitions)")
        print(f"wmctrl -lp                  median {wmctrl_ms:8.3f} ms per run  ({args.runs} runs)")
        print(f"ratio                       {wmctrl_ms / ours_ms:8.1f}x faster")
    finally:
        if client:
            client.stop()
        if wm:
            wm.stop()
        xvfb.stop()


if __name__ == "__main__":
    main()
