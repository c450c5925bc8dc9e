#!/usr/bin/env python3
"""How long after the sound server announces a capture the helper reports it.

Starts a private PulseAudio, then, one after another, `--count` captures
(parecord on the microphone). For each it takes the arrival time of the first
line `pactl subscribe` prints about the capture's stream (the server's own
notification: the floor) and the arrival time of the helper's "device" line
with "running" true, and reports the difference: median and 95th percentile,
in milliseconds. Both outputs are read the same way (a pipe and a reader
thread each), so the reading costs cancel out.

With --mode probe (or --mode auto when the helper does not monitor yet) the
helper's line is replaced by the first notification of the audio backing
itself: tests/tools/audio_probe --watch printing the device running.

    bench/capture_latency.py --count 25 [--bin build/default/sonarel]
                             [--tools build/default/tests] [--mode auto|helper|probe]
"""
import argparse
import json
import os
import queue
import re
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import sound_servers  # noqa: E402


class Lines:
    """Lines of a child's standard output, each with its arrival time."""

    def __init__(self, argv, env):
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.lines = queue.Queue()
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        for raw in iter(self.proc.stdout.readline, b""):
            self.lines.put((time.monotonic(), raw.decode("utf-8", "replace").rstrip("\n")))

    def wait_for(self, predicate, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"{self.proc.args[0]}: no matching line within {timeout}s")
            try:
                at, text = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if predicate(text):
                return at, text

    def stop(self):
        sound_servers.stop_process(self.proc)


def helper_monitors(binary, env):
    """Whether the helper runs a monitor: a "clients" line with reason "initial" comes."""
    helper = Lines([binary], env)
    try:
        helper.wait_for(lambda t: '"reason":"initial"' in t, timeout=5)
        return True
    except TimeoutError:
        return False
    finally:
        helper.stop()


def device_line(running):
    def match(text):
        try:
            event = json.loads(text)
        except ValueError:
            return False
        return event.get("type") == "device" and event.get("running") is running
    return match


def probe_line(running):
    def match(text):
        state = json.loads(text)["state"]
        return any(d["input"] and d["running"] == 1 for d in state["devices"]) is running
    return match


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, round(fraction * len(ordered) + 0.5) - 1))]


class Capture:
    """When one capture began, when the server announced it (the floor), when
    the watcher reported it, when a poller first listed it (or None), and
    when the server announced the change of the source the capture started
    (or None when none came)."""

    def __init__(self, begun, floor, reported, polled=None, source_changed=None):
        self.begun, self.floor, self.reported, self.polled = begun, floor, reported, polled
        self.source_changed = source_changed


NEW_STREAM = re.compile(r"Event 'new' on source-output #\d+")
GONE_STREAM = re.compile(r"Event 'remove' on source-output #\d+")
SOURCE_CHANGE = re.compile(r"Event 'change' on source #\d+")


def measure_captures(server, watcher, started, stopped, subscriber, count, poller=None):
    """Starts `count` captures one after another; for each, the arrival times
    of the first `pactl subscribe` line about its stream, of the watcher's
    line matching `started`, and of the first poll that lists it."""
    captures = []
    for _ in range(count):
        begun = time.monotonic()
        capture = server.start_client(server.capture_argv("org.example.Bench"))
        floor, _ = subscriber.wait_for(NEW_STREAM.search)
        reported, _ = watcher.wait_for(started)
        try:
            # PipeWire announces a stream some milliseconds before it runs
            # it; the source's change says the device now runs.
            source_changed, _ = subscriber.wait_for(SOURCE_CHANGE.search, timeout=2)
        except TimeoutError:
            source_changed = None
        polled = poller.wait_for_new_stream(begun) if poller else None
        captures.append(Capture(begun, floor, reported, polled, source_changed))
        sound_servers.stop_process(capture)
        subscriber.wait_for(GONE_STREAM.search)
        watcher.wait_for(stopped)
        server.stop_clients()
        time.sleep(0.1)
    return captures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=25)
    parser.add_argument("--bin", default=os.path.join(HERE, "..", "build", "default", "sonarel"))
    parser.add_argument("--tools", default=os.path.join(HERE, "..", "build", "default", "tests"))
    parser.add_argument("--mode", choices=("auto", "helper", "probe"), default="auto")
    args = parser.parse_args()

    sound_servers.become_subreaper()
    server = sound_servers.PulseAudioServer().start()
    subscriber = watcher = None
    try:
        mode = args.mode
        if mode == "auto":
            mode = "helper" if helper_monitors(args.bin, server.env) else "probe"
        if mode == "helper":
            watcher = Lines([args.bin, "--self-pid", "1"], server.env)
            watcher.wait_for(lambda t: '"reason":"initial"' in t)
            started, stopped = device_line(True), device_line(False)
        else:
            watcher = Lines([os.path.join(args.tools, "audio_probe"), "--watch"], server.env)
            watcher.wait_for(lambda t: json.loads(t)["event"] == "start")
            started, stopped = probe_line(True), probe_line(False)
        subscriber = Lines(["stdbuf", "-oL", "pactl", "subscribe"], server.env)
        time.sleep(0.3)  # let the subscription settle

        captures = measure_captures(server, watcher, started, stopped, subscriber, args.count)
        differences = [(c.reported - c.floor) * 1000 for c in captures]
        totals = [(c.reported - c.begun) * 1000 for c in captures]

        print(f"mode: {mode} ({'helper device line' if mode == 'helper' else 'audio_probe --watch line'}) "
              f"vs first 'pactl subscribe' line on the new source-output; {args.count} captures")
        print(f"difference ms: median {statistics.median(differences):.2f}  "
              f"p95 {percentile(differences, 0.95):.2f}  min {min(differences):.2f}  max {max(differences):.2f}")
        print(f"capture start to report ms: median {statistics.median(totals):.1f}  "
              f"p95 {percentile(totals, 0.95):.1f}")
    finally:
        for lines in (subscriber, watcher):
            if lines:
                lines.stop()
        server.stop()
        sound_servers.reap_orphans()


if __name__ == "__main__":
    main()
