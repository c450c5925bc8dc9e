"""Runs tests/tools/audio_probe: what the sound-server backing of the audio
hardware service answers, read directly, without the helper's logic."""
import json
import queue
import subprocess
import tempfile
import threading
import time

from helper_process import tool


def snapshot(env, timeout=10):
    done = subprocess.run([tool("audio_probe")], env=env, capture_output=True, timeout=timeout, text=True,
                          stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        raise RuntimeError(f"audio_probe failed: {done.stderr}")
    return json.loads(done.stdout)


def running_devices(state):
    return [d["id"] for d in state["devices"] if d["input"] and d["running"] == 1]


def capturing_pids(state):
    return [p["pid"] for p in state["processes"] if p["runningInput"] == 1]


class Watch:
    """audio_probe --watch: one line per listener call, each with the state read then."""

    def __init__(self, env):
        self.errors = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([tool("audio_probe"), "--watch"], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.errors)
        self._lines = queue.Queue()
        self._thread = threading.Thread(target=self._pump, daemon=True)
        self._thread.start()

    def _pump(self):
        for raw in iter(self.proc.stdout.readline, b""):
            self._lines.put((time.monotonic(), json.loads(raw)))
        self._lines.put((time.monotonic(), None))

    def wait_for(self, predicate, timeout=10.0):
        """Reads lines until predicate(line) holds; returns (arrival time, line, lines skipped)."""
        deadline = time.monotonic() + timeout
        skipped = []
        while True:
            try:
                at, line = self._lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise TimeoutError(f"no matching line within {timeout}s; saw {skipped}") from None
            if line is None:
                raise EOFError(f"audio_probe ended; saw {skipped}")
            if predicate(line):
                return at, line, skipped
            skipped.append(line)

    def drain(self, quiet=0.3):
        """Lines that arrive until none has come for `quiet` seconds."""
        lines = []
        while True:
            try:
                lines.append(self._lines.get(timeout=quiet)[1])
            except queue.Empty:
                return lines

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._thread.join(timeout=5)
        self.proc.stdout.close()

    def stderr(self):
        self.errors.seek(0)
        return self.errors.read().decode("utf-8", "replace")
