"""wayland_window_client as the desktop tests run it: native windows, X
windows (XWayland's) and a capturing child in one process."""
import json
import subprocess

from x_servers import LineReader


class WindowClient:
    """A started wayland_window_client (`proc`, standard input and output
    piped): its report, {"pid":..,"child":..}, read once every window is
    mapped; retitles on command."""

    def __init__(self, proc, timeout=10.0):
        self.proc = proc
        self.reader = LineReader(self.proc.stdout, "wayland_window_client")
        report = json.loads(self.reader.read_line(timeout=timeout))
        self.pid = report["pid"]
        self.child = report["child"]

    def command(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()
        answer = self.reader.read_line()
        if answer != "ok":
            raise RuntimeError(f"wayland_window_client answered {answer!r}")

    def stop(self):
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
