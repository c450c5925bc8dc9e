"""Runs the built helper as a child and reads its real output.

Standard output is read line by line on a thread, so a test can wait for a
line matching a predicate with a deadline instead of sleeping.
"""
import json
import os
import queue
import subprocess
import threading
import time

import sanitizers

SONAREL_BIN = os.environ.get("SONAREL_BIN", "../../build/default/sonarel")
TOOLS_DIR = os.environ.get("SONAREL_TOOLS_DIR", "../../build/default/tests")


def tool(name):
    """Path of a test program built beside the tests."""
    return os.path.join(TOOLS_DIR, name)


def check_no_sanitizer_report(stderr_lines):
    """Fails when the helper's standard error holds a sanitizer's report (one
    that went there rather than to the sanitizer's log file)."""
    report = sanitizers.reports_in(stderr_lines)
    assert not report, f"sanitizer report on the helper's standard error: {stderr_lines}"


class Helper:
    def __init__(self, args=(), env=None, binary=None, **popen):
        self.proc = subprocess.Popen(
            [binary or SONAREL_BIN, *args],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=env,
            **popen,
        )
        self.lines = []  # every stdout line seen so far, raw text
        self.err_lines = []
        self._out = queue.Queue()
        self._threads = [
            threading.Thread(target=self._pump, args=(self.proc.stdout, self._out, None), daemon=True),
            threading.Thread(target=self._pump, args=(self.proc.stderr, None, self.err_lines), daemon=True),
        ]
        for t in self._threads:
            t.start()

    @staticmethod
    def _pump(stream, q, sink):
        for raw in iter(stream.readline, b""):
            text = raw.decode("utf-8")
            if q is not None:
                q.put(text)
            else:
                sink.append(text.rstrip("\n"))
        if q is not None:
            q.put(None)

    def next_event(self, timeout=10.0):
        """The next stdout line as a dict; raises on timeout or end of output."""
        try:
            text = self._out.get(timeout=timeout)
        except queue.Empty:
            raise TimeoutError(f"no line within {timeout}s; stderr: {self.err_lines}") from None
        if text is None:
            raise EOFError(f"helper closed its output; stderr: {self.err_lines}")
        assert text.endswith("\n"), text
        self.lines.append(text[:-1])
        return json.loads(text)

    def wait_for(self, predicate, timeout=10.0):
        """Reads events until one satisfies predicate; returns (event, skipped)."""
        deadline = time.monotonic() + timeout
        skipped = []
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no matching event within {timeout}s; saw {skipped}; stderr: {self.err_lines}")
            event = self.next_event(timeout=left)
            if predicate(event):
                return event, skipped
            skipped.append(event)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=10)
        for t in self._threads:
            t.join(timeout=5)
        self.proc.stdout.close()
        self.proc.stderr.close()
        check_no_sanitizer_report(self.err_lines)


def run_once_lines(args=(), env=None, timeout=20):
    """Runs the helper with --once; returns (stdout lines as text, stderr lines, exit status)."""
    done = subprocess.run([SONAREL_BIN, "--once", *args], capture_output=True, env=env, timeout=timeout,
                          stdin=subprocess.DEVNULL)
    text = done.stdout.decode("utf-8")
    assert text == "" or text.endswith("\n"), text
    stderr = done.stderr.decode("utf-8").splitlines()
    check_no_sanitizer_report(stderr)
    return text.splitlines(), stderr, done.returncode


def run_once(args=(), env=None, timeout=20):
    """Runs the helper with --once; returns (events, stderr lines, exit status)."""
    lines, stderr, status = run_once_lines(args, env, timeout)
    return [json.loads(line) for line in lines], stderr, status
