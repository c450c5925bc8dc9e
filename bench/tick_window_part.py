#!/usr/bin/env python3
"""The window part of a reporting tick: the helper's CPU per tick with 10
captures and 50 windows under openbox on a private Xvfb, measured as
bench/compare measures its tick row, once with DISPLAY and once without it;
the difference is what the windows cost a tick (the X source's listing and
the sweep of the listed windows).

    python3 bench/tick_window_part.py [--build-dir build/default] [--ticks 40] [--rounds 2]
"""
import argparse
import importlib.machinery
import importlib.util
import os
import statistics
import types

HERE = os.path.dirname(os.path.abspath(__file__))


def load_compare():
    loader = importlib.machinery.SourceFileLoader("compare", os.path.join(HERE, "compare"))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("compare", loader))
    loader.exec_module(module)
    return module


def tick_ms(compare, build, settings, server, env):
    run = compare.Run(types.SimpleNamespace(build_dir=build), settings)
    run.tick(server, env)
    return float(run.table.rows[0][1].split()[0])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "build", "default"))
    parser.add_argument("--ticks", type=int, default=40)
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)
    compare = load_compare()
    compare.helper_process.TOOLS_DIR = os.path.join(build, "tests")
    compare.become_subreaper()

    settings = compare.Settings(False)
    settings.ticks = args.ticks
    server = compare.PulseAudioServer().start()
    xvfb = compare.Xvfb()
    wm = compare.Openbox(xvfb)
    apps = []
    try:
        env = dict(server.env, DISPLAY=xvfb.display)
        apps = compare.meeting_apps(server, env)
        no_display = {k: v for k, v in env.items() if k != "DISPLAY"}
        with_windows, without = [], []
        for _ in range(args.rounds):
            with_windows.append(tick_ms(compare, build, settings, server, env))
            without.append(tick_ms(compare, build, settings, server, no_display))
    finally:
        for app in apps:
            compare.stop_call_app(app)
        wm.stop()
        xvfb.stop()
        server.stop()
        compare.reap_orphans()
    ours, bare = statistics.median(with_windows), statistics.median(without)
    print(f"CPU per reporting tick, 10 captures: {ours:.3f} ms with 50 windows, {bare:.3f} ms without DISPLAY "
          f"(medians of {args.rounds} rounds of {args.ticks} ticks)")
    print(f"window part of a tick: {ours - bare:.3f} ms")


if __name__ == "__main__":
    main()
