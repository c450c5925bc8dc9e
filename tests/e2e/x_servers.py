"""Private X servers, a window manager and X clients for the tests.

Xvfb runs on a free display of its own; openbox stands for a real EWMH,
reparenting window manager; x_window_client opens the windows; window_probe
answers what the helper's X11 window list reads, one JSON line per command.
"""
import ctypes
import json
import os
import select
import subprocess
import tempfile
import time

from helper_process import tool

PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    """Orphans of what the tests start come back to us to be reaped."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def wait_until(condition, timeout=10.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"{what} not met within {timeout}s")
        time.sleep(interval)


def _display_free(n):
    return not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock")


def free_display(start=90):
    for n in range(start, start + 400):
        if _display_free(n):
            return n
    raise RuntimeError("no free X display number")


class LineReader:
    """Whole lines from a pipe, each with a deadline."""

    def __init__(self, stream, what):
        self.fd = stream.fileno()
        self.what = what
        self.buffer = b""

    def read_line(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.fd], [], [], max(left, 0))
            if not ready:
                raise TimeoutError(f"no line from {self.what} within {timeout}s")
            chunk = os.read(self.fd, 65536)
            if not chunk:
                raise EOFError(f"{self.what} closed its output")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode("utf-8")


class Xvfb:
    """One Xvfb on a display of its own; restart() brings it back on the same one."""

    def __init__(self):
        self.number = free_display()
        self.proc = None
        self.start()

    @property
    def display(self):
        return f":{self.number}"

    def env(self, **extra):
        env = dict(os.environ, DISPLAY=self.display)
        env.update(extra)
        return env

    def start(self):
        wait_until(lambda: _display_free(self.number), what=f"display :{self.number} free")
        self.proc = subprocess.Popen(
            ["Xvfb", self.display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: self.proc.poll() is not None or os.path.exists(f"/tmp/.X11-unix/X{self.number}"),
                   what="X socket")
        if self.proc.poll() is not None:
            raise RuntimeError(f"Xvfb {self.display} exited with {self.proc.returncode}")

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
        if self.proc:
            self.proc.wait(timeout=10)
        # A killed server leaves its socket and lock behind.
        for path in (f"/tmp/.X11-unix/X{self.number}", f"/tmp/.X{self.number}-lock"):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass

    def restart(self):
        self.kill()
        self.start()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        self.kill()


class Openbox:
    """openbox on the given server, ready once it has run its startup command
    (it names itself on the root before it manages new windows)."""

    def __init__(self, xvfb):
        self.xvfb = xvfb
        self.marker = tempfile.NamedTemporaryFile(prefix="openbox-ready-", delete=False).name
        os.unlink(self.marker)
        self.proc = subprocess.Popen(["openbox", "--sm-disable", "--startup", f"touch {self.marker}"],
                                     env=xvfb.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        wait_until(self._ready, what="openbox ready")

    def _ready(self):
        if self.proc.poll() is not None:
            raise RuntimeError(f"openbox exited with {self.proc.returncode}")
        return os.path.exists(self.marker)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=10)
        if os.path.exists(self.marker):
            os.unlink(self.marker)


class WindowClient:
    """x_window_client with the given arguments; pid, child and windows as it reported them."""

    def __init__(self, xvfb, args, expect_lines=1):
        self.proc = subprocess.Popen([tool("x_window_client"), *args], env=xvfb.env(), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE)
        self.reader = LineReader(self.proc.stdout, "x_window_client")
        # A child that is an x_window_client too reports on the same output.
        self.reports = [json.loads(self.reader.read_line()) for _ in range(expect_lines)]
        own = [r for r in self.reports if r["pid"] == self.proc.pid]
        self.pid = self.proc.pid
        self.child = own[0]["child"]
        self.windows = own[0]["windows"]

    def command(self, line):
        """Runs one command (open TITLE, rename W TITLE, map W, unmap W,
        destroy W) and returns the window it acted on, once the server has it."""
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()
        return json.loads(self.reader.read_line())["window"]

    def report_of(self, pid):
        return next(r for r in self.reports if r["pid"] == pid)

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(timeout=10)
        self.proc.stdout.close()


class WindowProbe:
    """One window_probe --serve: one desktop window list for all its calls."""

    def __init__(self, env):
        self.proc = subprocess.Popen([tool("window_probe"), "--serve"], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE)
        self.reader = LineReader(self.proc.stdout, "window_probe")

    def call(self, command, timeout=10):
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()
        return json.loads(self.reader.read_line(timeout))

    def list(self):
        return self.call("list")["windows"]

    def follow(self):
        """From now on every list is the live copy, as a monitoring helper's."""
        assert self.call("follow") == {"following": True}

    def sweep(self, *pids):
        return self.call("sweep " + " ".join(str(p) for p in pids))

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()  # a probe that does not end fails the test, and is not left behind
            self.proc.wait()
            raise
        finally:
            self.proc.stdout.close()
        return self.proc.returncode
