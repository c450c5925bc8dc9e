"""Private headless GNOME Shell and KWin sessions for the tests.

Each session has a folder of its own: a runtime folder (mode 0700, new for
every start of the desktop: GNOME Shell leaves a marker there that turns
extensions off for a minute after a crash), home and XDG folders, a private
session bus, and the desktop's log. Both desktops run as root here, as the
helper and the window clients do.

With SONAREL_DESKTOP_ROOT naming the root of another Debian release
(scripts/debian13-desktops.sh makes Debian 13's), the desktop and its buses
run in that root while the helper, the sound server and the window clients
stay on this machine: the same pids on both sides, and the sessions' folders
under /tmp, which the root shares, so every socket and file has one path.
"""
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import sound_servers as servers
from helper_process import Helper, run_once, tool
from wayland_session import WaylandWindowClient, kill_now, session_helper_env
from x_servers import wait_until

ROOT_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
GNOME_EXTENSION_UUID = "windows@sonarel.org"
# The test-only extension that tells the tests what the shell lists
# (tests/desktop/shell_windows_probe.js).
GNOME_PROBE_UUID = "shell-windows@tests.sonarel.org"
# States of org.gnome.Shell.Extensions, the same from GNOME 43 to 48.
GNOME_EXTENSION_ENABLED = 1
GNOME_EXTENSION_ERROR = 3
GNOME_EXTENSION_OUT_OF_DATE = 4
X11_SOCKETS = "/tmp/.X11-unix"
DESKTOP_ROOT = os.environ.get("SONAREL_DESKTOP_ROOT") or None

# Runs a command in the root with this machine's /proc, /dev and /tmp, in a
# mount namespace of its own: the mounts end with the last process in it, so
# none is left behind, whatever ends the test. unshare, sh and chroot each
# exec the next, so the process started is the command itself (a desktop's
# pid is the one the tests signal and the helper sees).
_IN_ROOT = """root=$1; shift
mount --bind /proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --bind /tmp "$root/tmp"
exec chroot "$root" "$@"
"""


def desktop_command(argv):
    """`argv` as the desktop's side runs it: here, or in the desktop root."""
    if DESKTOP_ROOT is None:
        return list(argv)
    check_desktop_root()
    return ["unshare", "--mount", "--propagation", "private", "sh", "-euc", _IN_ROOT, "sh", DESKTOP_ROOT, *argv]


def desktop_file(path):
    """Where this machine sees the desktop side's file `path`."""
    return path if DESKTOP_ROOT is None else os.path.join(DESKTOP_ROOT, path.lstrip("/"))


def ensure_x11_sockets_folder():
    """The X sockets' folder as X servers make it (mode 1777, whatever the
    umask): an X server, and GNOME Shell's XWayland, refuse a folder that not
    everyone may write to."""
    try:
        os.mkdir(X11_SOCKETS)
    except FileExistsError:
        return
    os.chmod(X11_SOCKETS, 0o1777)


def check_desktop_root():
    """Raises unless the desktop root named is complete. Outside CI (no CI
    variable) a missing root skips the test, saying why."""
    if DESKTOP_ROOT is None or os.path.exists(DESKTOP_ROOT + ".ready"):
        return
    message = (f"SONAREL_DESKTOP_ROOT={DESKTOP_ROOT} is not a complete desktop root (no {DESKTOP_ROOT}.ready): "
               f"make it with `sudo scripts/debian13-desktops.sh {DESKTOP_ROOT}`")
    if not os.environ.get("CI"):
        raise unittest.SkipTest(message)
    raise RuntimeError(message)


def sound_env(sound):
    """The environment of a private sound server, naming its socket: the
    desktop's runtime folder replaces the server's in the helper's."""
    return dict(sound.env, PULSE_SERVER=f"unix:{os.path.join(sound.runtime, 'pulse', 'native')}")


def busctl(address, *args, timeout=5, check=True):
    return subprocess.run(["busctl", f"--address={address}", *args], capture_output=True, text=True,
                          timeout=timeout, check=check)


class DesktopSession:
    """A folder, a private session bus, and one desktop process at a time."""

    name = "desktop"

    def __init__(self):
        check_desktop_root()
        self.dir = tempfile.mkdtemp(prefix=f"sonarel-{self.name}-", dir="/tmp" if DESKTOP_ROOT else None)
        self.home = os.path.join(self.dir, "home")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.config_home = os.path.join(self.home, ".config")
        for folder in (self.home, self.data_home, self.config_home):
            os.makedirs(folder, mode=0o700, exist_ok=True)
        self.bus_socket = os.path.join(self.dir, "bus")
        self.bus_address = f"unix:path={self.bus_socket}"
        argv = ["dbus-daemon", "--session", f"--address={self.bus_address}", "--nofork", "--nopidfile"]
        self.bus = subprocess.Popen(desktop_command(argv), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=self._log("dbus"), env=self._base_env())
        wait_until(lambda: os.path.exists(self.bus_socket), what="session bus listening")
        self.proc = None
        self.runtime = None
        self.starts = 0
        self.wayland_display = f"sonarel-{self.name}-{os.getpid()}"

    def _log(self, name):
        return open(os.path.join(self.dir, name + ".log"), "ab")

    def _base_env(self):
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home, "LC_ALL": "C.UTF-8",
                "XDG_DATA_HOME": self.data_home, "XDG_CONFIG_HOME": self.config_home}

    def _new_runtime(self):
        self.starts += 1
        self.runtime = os.path.join(self.dir, f"run{self.starts}")
        os.mkdir(self.runtime, 0o700)

    def owner(self, bus_name):
        """The unique name owning `bus_name`, or None."""
        done = busctl(self.bus_address, "call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus", "GetNameOwner", "s", bus_name, check=False)
        return done.stdout.split()[1].strip('"') if done.returncode == 0 else None

    def env(self, **extra):
        env = dict(self._base_env(), XDG_RUNTIME_DIR=self.runtime, DBUS_SESSION_BUS_ADDRESS=self.bus_address)
        env.update(extra)
        return env

    def client_env(self, **extra):
        """The environment of a program started in the session."""
        env = self.env(WAYLAND_DISPLAY=self.wayland_display)
        if self.x_display:
            env["DISPLAY"] = self.x_display
        env.update(extra)
        return env

    def helper_env(self, base, x_display=None):
        """The helper's environment on top of `base` (a sound server's)."""
        return session_helper_env(base, self.runtime, self.wayland_display, x_display,
                                  DBUS_SESSION_BUS_ADDRESS=self.bus_address)

    def kill(self):
        kill_now(self.proc)

    def stop(self):
        self.kill()
        servers.stop_process(self.bus)
        shutil.rmtree(self.dir, ignore_errors=True)


class KWin(DesktopSession):
    """kwin_wayland on a virtual output. The packaged binary carries file
    capabilities that this machine's containers cannot grant, so a copy of it
    runs (under its own name, which its Qt platform plugin expects)."""

    name = "kwin"

    def __init__(self, xwayland=False):
        super().__init__()
        self.xwayland = xwayland
        self.x_display = None
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        self.binary = os.path.join(bin_dir, "kwin_wayland")
        shutil.copy(desktop_file("/usr/bin/kwin_wayland"), self.binary)
        try:
            self.start()
        except BaseException:
            self.stop()
            raise

    def start(self):
        self._new_runtime()
        ensure_x11_sockets_folder()
        marker = os.path.join(self.dir, "x-display")
        if os.path.exists(marker):
            os.unlink(marker)
        argv = [self.binary, "--virtual", "--no-lockscreen", "--socket", self.wayland_display, "--width", "1280",
                "--height", "720"]
        if self.xwayland:
            # KWin starts the program given once XWayland runs, with its DISPLAY.
            tell = os.path.join(self.dir, "tell-display")
            with open(tell, "w") as f:
                f.write(f'#!/bin/sh\necho "$DISPLAY" > {marker}.tmp && mv {marker}.tmp {marker}\n')
            os.chmod(tell, 0o755)
            argv += ["--xwayland", tell]
        self.proc = subprocess.Popen(desktop_command(argv), env=self.env(), stdin=subprocess.DEVNULL,
                                     stdout=self._log("kwin"), stderr=subprocess.STDOUT, cwd=self.home)

        def ready():
            if self.proc.poll() is not None:
                raise RuntimeError(f"kwin_wayland exited with {self.proc.returncode}; log in {self.dir}")
            return self.owner("org.kde.KWin") and (not self.xwayland or os.path.exists(marker))

        wait_until(ready, timeout=30, what="KWin on the bus")
        if self.xwayland:
            with open(marker) as f:
                self.x_display = f.read().strip()

    def script_loaded(self, plugin):
        done = busctl(self.bus_address, "call", "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                      "isScriptLoaded", "s", plugin)
        return done.stdout.split() == ["b", "true"]


def gnome_shell_major():
    """The major version of the GNOME Shell the sessions run."""
    version = subprocess.run(desktop_command(["gnome-shell", "--version"]), capture_output=True, text=True,
                             check=True).stdout
    return int(re.search(r"GNOME Shell (\d+)", version).group(1))


def name_the_helper(build, helper):
    """Writes `helper`'s path into the extension build at `build` as installing
    does: the one executable that build answers."""
    script = os.path.join(build, "extension.js")
    with open(script, encoding="utf-8") as f:
        text = f.read()
    with open(script, "w", encoding="utf-8") as f:
        f.write(text.replace("@SONAREL_HELPER@", os.path.realpath(helper)))


def write_probe_extension(folder, shell_major):
    """The test-only extension that lists what the shell lists, wrapped for a
    shell of `shell_major`, written to `folder`."""
    with open(os.path.join(ROOT_DIR, "tests", "desktop", "shell_windows_probe.js"), encoding="utf-8") as f:
        body = f.read()
    if shell_major < 45:
        source = ("const {Gio} = imports.gi;\n" + body +
                  "\n/* exported init */\nfunction init() {\n    return new ShellWindowsProbe();\n}\n")
    else:
        source = ("import Gio from 'gi://Gio';\n"
                  "import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';\n" + body +
                  "\nexport default class extends Extension {\n"
                  "    enable() {\n        this._probe = new ShellWindowsProbe();\n        this._probe.enable();\n    }\n\n"
                  "    disable() {\n        this._probe.disable();\n        this._probe = null;\n    }\n}\n")
    os.makedirs(folder)
    with open(os.path.join(folder, "extension.js"), "w", encoding="utf-8") as f:
        f.write(source)
    with open(os.path.join(folder, "metadata.json"), "w", encoding="utf-8") as f:
        json.dump({"uuid": GNOME_PROBE_UUID, "name": "Sonarel tests' window probe",
                   "description": "What the shell lists, for Sonarel's tests", "shell-version": [str(shell_major)],
                   "session-modes": ["user", "unlock-dialog"]}, f)


class GnomeShell(DesktopSession):
    """gnome-shell headless on a virtual monitor, with our extension installed
    for the session's user and enabled (or not) before it starts, beside the
    tests' own probe of what the shell lists; a private permissive system bus
    stands in for the one the shell asks for logind."""

    name = "gnome"

    def __init__(self, extension_dir=None, xwayland=False, install=shutil.copytree):
        """`install(extension_dir, folder)` puts our extension at `folder`
        (by default a copy of `extension_dir`)."""
        super().__init__()
        self.xwayland = xwayland
        self.x_display = None
        self.extension_dir = extension_dir
        self._system_bus()
        self.extensions = [GNOME_PROBE_UUID] + ([GNOME_EXTENSION_UUID] if extension_dir else [])
        settings = os.path.join(self.config_home, "glib-2.0", "settings")
        os.makedirs(settings)
        enabled = "[" + ", ".join(f"'{uuid}'" for uuid in self.extensions) + "]"
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write(f"[org/gnome/shell]\nenabled-extensions={enabled}\ndisable-user-extensions=false\n"
                    "welcome-dialog-last-shown-version='999'\n")
        extensions = os.path.join(self.data_home, "gnome-shell", "extensions")
        write_probe_extension(os.path.join(extensions, GNOME_PROBE_UUID), gnome_shell_major())
        if extension_dir:
            install(extension_dir, os.path.join(extensions, GNOME_EXTENSION_UUID))
        try:
            self.start()
        except BaseException:
            self.stop()
            raise

    def _system_bus(self):
        config = os.path.join(self.dir, "system-bus.conf")
        self.system_socket = os.path.join(self.dir, "system-bus")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" '
                    '"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    f"<busconfig><type>system</type><listen>unix:path={self.system_socket}</listen>"
                    "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                    "<allow send_type=\"method_call\"/><allow send_type=\"signal\"/>"
                    "<allow send_requested_reply=\"true\"/><allow receive_type=\"method_call\"/>"
                    "<allow receive_type=\"signal\"/><allow receive_requested_reply=\"true\"/>"
                    "</policy></busconfig>\n")
        self.system_bus = subprocess.Popen(desktop_command(["dbus-daemon", f"--config-file={config}", "--nofork",
                                                            "--nopidfile"]),
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=self._log("system-bus"), env=self._base_env())
        wait_until(lambda: os.path.exists(self.system_socket), what="system bus listening")

    def env(self, **extra):
        return super().env(GSETTINGS_BACKEND="keyfile",
                           DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={self.system_socket}", **extra)

    def start(self):
        self._new_runtime()
        argv = ["gnome-shell", "--headless", "--wayland", "--virtual-monitor", "1280x720",
                f"--wayland-display={self.wayland_display}", "--sm-disable"]
        if not self.xwayland:
            argv.append("--no-x11")
        self.proc = subprocess.Popen(desktop_command(argv), env=self.env(), stdin=subprocess.DEVNULL,
                                     stdout=self._log("gnome-shell"), stderr=subprocess.STDOUT, cwd=self.home)

        def ready():
            if self.proc.poll() is not None:
                raise RuntimeError(f"gnome-shell exited with {self.proc.returncode}; log in {self.dir}")
            return self.owner("org.gnome.Shell") and self.started()

        # The shell owns its name well before it has loaded its extensions.
        wait_until(ready, timeout=60, interval=0.2, what="GNOME Shell started")
        if self.xwayland:
            self.x_display, self.x_authority = wait_until(self._xwayland, timeout=30, what="GNOME Shell's XWayland")

    def started(self):
        """Whether the shell has enabled every extension of the session, by
        its own word; raises when it has given up on one."""
        states = {uuid: self.extension_info(uuid) for uuid in self.extensions}
        for uuid, (state, error) in states.items():
            # GNOME 48 says ERROR, with no error, while it loads an extension.
            if state == GNOME_EXTENSION_OUT_OF_DATE or (state == GNOME_EXTENSION_ERROR and error):
                raise RuntimeError(f"GNOME Shell gave up on {uuid}: state {state}, {error!r}; log in {self.dir}")
        return all(state == GNOME_EXTENSION_ENABLED for state, _ in states.values())

    def extension_info(self, uuid):
        """The state the shell gives extension `uuid` and its error, or
        (None, None) before it answers."""
        done = busctl(self.bus_address, "--json=short", "call", "org.gnome.Shell", "/org/gnome/Shell",
                      "org.gnome.Shell.Extensions", "GetExtensionInfo", "s", uuid, check=False)
        if done.returncode != 0:
            return None, None
        info = json.loads(done.stdout)["data"][0]
        return (info["state"]["data"] if "state" in info else None), info.get("error", {}).get("data")

    def extension_state(self, uuid):
        return self.extension_info(uuid)[0]

    def shell_windows(self):
        """What the shell lists, [{"pid", "title"}...], through the tests' probe."""
        done = busctl(self.bus_address, "--json=short", "call", "org.gnome.Shell", "/tests/ShellWindows",
                      "tests.ShellWindows1", "List")
        return json.loads(json.loads(done.stdout)["data"][0])

    def _xwayland(self):
        """The display of the shell's XWayland (whose lock file names the shell
        or an X server it started) and the cookie file the shell made for it."""
        for lock in os.listdir("/tmp"):
            if not (lock.startswith(".X") and lock.endswith("-lock")):
                continue
            try:
                with open(os.path.join("/tmp", lock)) as f:
                    server = int(f.read().strip())
                with open(f"/proc/{server}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError):
                continue
            # Mutter writes its own pid there while XWayland waits to be started.
            if self.proc.pid not in (server, parent):
                continue
            cookies = [n for n in os.listdir(self.runtime) if n.startswith(".mutter-Xwaylandauth")]
            if cookies:
                return ":" + lock[2:-5], os.path.join(self.runtime, cookies[0])
        return None

    def client_env(self, **extra):
        env = super().client_env(**extra)
        if self.x_display:
            env["XAUTHORITY"] = self.x_authority
        return env

    def helper_env(self, base, x_display=None):
        env = super().helper_env(base, x_display)
        if x_display:
            env["XAUTHORITY"] = self.x_authority
        return env

    def stop(self):
        super().stop()
        servers.stop_process(self.system_bus)


class WindowApp(WaylandWindowClient):
    """wayland_window_client in the session."""

    def __init__(self, desktop, args, env=None):
        super().__init__(subprocess.Popen([os.path.abspath(tool("wayland_window_client")), *args],
                                          env=env or desktop.client_env(), stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE,
                                          stderr=open(os.path.join(desktop.dir, "client.log"), "ab"),
                                          cwd=desktop.home),
                         timeout=20)


class DesktopCase:
    """Mixin for unittest.TestCase classes: a private sound server, the
    desktop `start_desktop()` returns, and a host process standing for the
    helper's parent, all new for each test; call applications capture from
    the sound server in the desktop's windows."""

    def setUp(self):
        self.sound = servers.PulseAudioServer().start()
        self.addCleanup(self.sound.stop)
        self.desktop = self.start_desktop()
        self.addCleanup(self.desktop.stop)
        self.host = subprocess.Popen(["sleep", "600"])
        self.addCleanup(servers.stop_process, self.host)
        self.addCleanup(servers.reap_orphans)

    def capture(self):
        return ["env", "PULSE_SERVER=" + sound_env(self.sound)["PULSE_SERVER"], "parecord", "--device=mic",
                "--property=application.id=org.example.Meet", "/dev/null"]

    def helper_env(self, **extra):
        env = self.desktop.helper_env(sound_env(self.sound), x_display=self.desktop.x_display)
        env.update(extra)
        return env

    def once(self, env=None):
        events, err, status = run_once(["--self-pid", str(self.host.pid)], env=env or self.helper_env())
        self.assertEqual(status, 0, err)
        self.assertEqual([e["type"] for e in events], ["hello", "clients"])
        return events[1], err

    def app(self, *args):
        """A wayland_window_client with `args`, once its capture is listed; stopped at cleanup."""
        before = len(self.sound.running_source_outputs())
        app = WindowApp(self.desktop, [*args, "--", *self.capture()])
        self.addCleanup(app.stop)
        self.sound.wait_source_outputs(before + 1)
        return app

    def monitor(self, env=None):
        helper = Helper(["--self-pid", str(self.host.pid), "--fast-ms", "200", "--fast-window-ms", "60000"],
                        env=env or self.helper_env())
        self.addCleanup(helper.stop)
        return helper

    def assert_says_windows(self, line, env=None):
        """A monitoring helper says `line` about the window sources (a one-shot run says nothing)."""
        helper = self.monitor(env)
        helper.wait_for(lambda e: e["type"] == "clients", timeout=15)
        try:
            wait_until(lambda: line in helper.err_lines, timeout=10, what=line)
        except TimeoutError:
            self.fail(f"{line!r} not said: {helper.err_lines}")
