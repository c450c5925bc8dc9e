"""Private headless sway (and labwc) sessions for the tests, with the clients that live in them.

Debian's sway refuses to run as root, so each session runs as nobody: a
folder that nobody owns holds the runtime folder (mode 0700), a home, copies
of the test programs (the build tree may be out of nobody's reach) and the
logs. Sway runs headless with the pixman renderer; a PulseAudio run as nobody
in the same runtime folder takes captures from the session's clients and, with
anonymous access, from root's (the helper and the tests run as root).
"""
import os
import pwd
import shutil
import subprocess
import tempfile
import time

import sound_servers as servers
from helper_process import tool
from wayland_session import WaylandWindowClient, kill_now, session_helper_env
from x_servers import wait_until

NOBODY = pwd.getpwnam("nobody")


def as_nobody(argv):
    return ["setpriv", f"--reuid={NOBODY.pw_uid}", f"--regid={NOBODY.pw_gid}", "--clear-groups", *argv]


class NobodySession:
    """The folders of one session, owned by nobody."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="sonarel-wayland-")
        os.chmod(self.dir, 0o755)
        self.runtime = os.path.join(self.dir, "run")
        self.home = os.path.join(self.dir, "home")
        self.tools = os.path.join(self.dir, "tools")
        for folder, mode in ((self.runtime, 0o700), (self.home, 0o755), (self.tools, 0o755)):
            os.mkdir(folder, mode)
            os.chown(folder, NOBODY.pw_uid, NOBODY.pw_gid)

    def env(self, **extra):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime,
               "LC_ALL": "C"}
        env.update(extra)
        return env

    def tool(self, name):
        """A copy of a test program that nobody may run."""
        copy = os.path.join(self.tools, name)
        if not os.path.exists(copy):
            shutil.copy(tool(name), copy)
            os.chmod(copy, 0o755)
        return copy

    def spawn(self, argv, env, log_name, **kwargs):
        # The caller's working folder may be out of nobody's reach, and foot
        # will not start its child in a folder it cannot enter.
        kwargs.setdefault("cwd", self.home)
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        with open(os.path.join(self.dir, log_name + ".log"), "ab") as log:
            kwargs.setdefault("stdout", log)
            return subprocess.Popen(as_nobody(argv), env=env, stderr=log, **kwargs)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class NobodyPulseAudio(servers.PulseAudioServer):
    """PulseAudio run as nobody in the session's runtime folder, with the
    capturing clients the tests start there; `env` reaches it as root, which
    it lets in without a cookie."""

    protocol_options = " auth-anonymous=1"

    def __init__(self, session):
        # The session's folders, not a temporary directory of our own.
        self.session = session
        self.dir = session.dir
        self.runtime = session.runtime
        self.env = dict(os.environ, PULSE_SERVER=f"unix:{os.path.join(session.runtime, 'pulse', 'native')}",
                        LC_ALL="C")
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "PIPEWIRE_REMOTE"):
            self.env.pop(key, None)
        self.procs = []
        self.clients = []

    def spawn(self, argv, log_name=None, **kwargs):
        return self.session.spawn(argv, self.session.env(), log_name or os.path.basename(argv[0]), **kwargs)

    def stop(self):
        self.stop_clients()
        for proc in reversed(self.procs):
            servers.stop_process(proc)
        self.procs = []


class NobodyCompositor:
    """A headless compositor run as nobody in `session`, started at once;
    each kind says how it starts and is reached."""

    def __init__(self, session):
        self.session = session
        self.proc = None
        self.wayland_display = None
        self.x_display = None
        try:
            self.start()
        except BaseException:
            self.stop()
            raise

    def start(self):
        raise NotImplementedError

    def wayland_sockets(self):
        return [n for n in os.listdir(self.session.runtime) if n.startswith("wayland-") and not n.endswith(".lock")]

    def client_env(self, **extra):
        """The environment of a program started in the session."""
        env = self.session.env(WAYLAND_DISPLAY=self.wayland_display)
        if self.x_display:
            env["DISPLAY"] = self.x_display
        env.update(extra)
        return env

    def kill(self):
        kill_now(self.proc)

    def stop(self):
        servers.stop_process(self.proc)


class Sway(NobodyCompositor):
    """A headless sway run as nobody, its IPC socket at a fixed path so a
    restarted sway listens where the first one did."""

    def __init__(self, session, xwayland=False):
        self.xwayland = xwayland
        self.socket = os.path.join(session.runtime, "sway-ipc.sock")
        self.config = os.path.join(session.dir, "sway.config")
        with open(self.config, "w") as f:
            f.write("xwayland enable\n" if xwayland else "xwayland disable\n")
        os.chmod(self.config, 0o644)
        super().__init__(session)

    def start(self):
        if os.path.exists(self.socket):  # a killed sway's; sway takes SWAYSOCK only when it is free
            os.unlink(self.socket)
        self.proc = self.session.spawn(
            ["sway", "-c", self.config],
            self.session.env(SWAYSOCK=self.socket, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                             WLR_RENDERER="pixman"), "sway")

        def ready():
            if self.proc.poll() is not None:
                raise RuntimeError(f"sway exited with {self.proc.returncode}; log in {self.session.dir}")
            # Sway opens its IPC socket once its Wayland socket listens.
            return os.path.exists(self.socket) and self.wayland_sockets()

        self.wayland_display = sorted(wait_until(ready, what="sway listening"))[0]
        self.x_display = self._x_display() if self.xwayland else None

    def _x_display(self):
        """The display of sway's XWayland, as sway hands it to the programs it
        starts; root is let in beside nobody."""
        marker = os.path.join(self.session.home, "x-display")
        if os.path.exists(marker):
            os.unlink(marker)
        subprocess.run(as_nobody(["swaymsg", "-s", self.socket, "exec", f'echo "$DISPLAY" > {marker}.tmp && '
                                  f"mv {marker}.tmp {marker}"]), env=self.session.env(), check=True,
                       stdout=subprocess.DEVNULL, timeout=10)
        wait_until(lambda: os.path.exists(marker), what="XWayland display named")
        with open(marker) as f:
            display = f.read().strip()
        subprocess.run(as_nobody(["xhost", "+si:localuser:root"]), env=self.session.env(DISPLAY=display), check=True,
                       stdout=subprocess.DEVNULL, timeout=10)
        return display

    def helper_env(self, base, ipc=True, x_display=None):
        """The helper's environment (it runs as root) on top of `base`: the
        compositor's runtime folder and display, its IPC socket when `ipc`."""
        sway = {"SWAYSOCK": self.socket} if ipc else {}
        return session_helper_env(base, self.session.runtime, self.wayland_display, x_display, **sway)


class Labwc(NobodyCompositor):
    """A headless labwc (a wlroots compositor with no IPC of its own: its
    windows come through the wlr toplevel list alone) run as nobody, with
    its built-in configuration."""

    def __init__(self, session):
        self.config = os.path.join(session.dir, "labwc")
        os.makedirs(self.config, exist_ok=True)
        super().__init__(session)

    def start(self):
        before = set(self.wayland_sockets())
        self.proc = self.session.spawn(
            ["labwc", "-C", self.config],
            self.session.env(WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman"), "labwc")

        def ready():
            if self.proc.poll() is not None:
                raise RuntimeError(f"labwc exited with {self.proc.returncode}; log in {self.session.dir}")
            return sorted(set(self.wayland_sockets()) - before)

        self.wayland_display = wait_until(ready, what="labwc listening")[0]

    def helper_env(self, base, ipc=False, x_display=None):
        """The helper's environment (it runs as root) on top of `base`."""
        assert not ipc, "labwc has no IPC"
        return session_helper_env(base, self.session.runtime, self.wayland_display, x_display)


class SessionClient(WaylandWindowClient):
    """wayland_window_client run as nobody in the session."""

    def __init__(self, compositor, args, env=None):
        super().__init__(compositor.session.spawn([compositor.session.tool("wayland_window_client"), *args],
                                                  env or compositor.client_env(), "wayland_window_client",
                                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE))


class Foot:
    """foot with one titled window running `command` as its child."""

    def __init__(self, sway, title, app_id, command):
        self.proc = sway.session.spawn(["foot", "--title", title, "--app-id", app_id, *command], sway.client_env(),
                                       "foot")
        self.pid = self.proc.pid  # setpriv runs foot in its own place
        self.child = wait_until(self._child, what="foot's child")

    def _child(self):
        if self.proc.poll() is not None:
            raise RuntimeError(f"foot exited with {self.proc.returncode}")
        try:
            with open(f"/proc/{self.pid}/task/{self.pid}/children") as f:
                children = f.read().split()
        except FileNotFoundError:
            return None
        return int(children[0]) if children else None

    def stop(self):
        servers.stop_process(self.proc)


def wait_window_listed(probe, pid, title, timeout=10):
    """The compositor maps a new window in its own time."""
    return wait_until(lambda: any(w.get("ownerPid") == pid and w.get("name") == title for w in probe.list() or []),
                      timeout=timeout, what=f"window {title!r} of {pid} listed")
