"""What the tests' Wayland sessions (sway, GNOME Shell, KWin) share: the
helper's environment in a session, the compositor killed, and
wayland_window_client, with native windows, X windows (XWayland's) and a
capturing child in one process."""
import json
import signal
import subprocess

from x_servers import LineReader

COMPOSITOR_VARIABLES = ("SWAYSOCK", "DISPLAY", "HYPRLAND_INSTANCE_SIGNATURE", "NIRI_SOCKET")


def session_helper_env(base, runtime, wayland_display, x_display=None, **extra):
    """The helper's environment on top of `base` (a sound server's): the
    session's runtime folder and display, no other compositor's, `extra`,
    and `x_display` as DISPLAY when given."""
    env = dict(base, XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY=wayland_display)
    for key in COMPOSITOR_VARIABLES:
        env.pop(key, None)
    env.update(extra)
    if x_display:
        env["DISPLAY"] = x_display
    return env


def kill_now(proc):
    """SIGKILL to `proc` if it still runs, and its exit collected."""
    if proc and proc.poll() is None:
        proc.send_signal(signal.SIGKILL)
    if proc:
        proc.wait(timeout=10)


class WaylandWindowClient:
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
