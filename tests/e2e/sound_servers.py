"""Private sound servers for the end-to-end tests.

Each server runs in its own runtime directory (XDG_RUNTIME_DIR and HOME point
into a fresh temporary directory), so the tests never touch a user's server
and a user's server never answers a test. `env` is the environment for every
program that should talk to the server, the helper included.
"""
import ctypes
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    """Orphans of what a test starts come back to it (pid 1 does not reap here)."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def reap_orphans():
    """Collects every exited child that nobody waits for any more."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def living_children():
    """Pids of this process's living children (orphans come back to a subreaper)."""
    reap_orphans()
    children = set()
    for task in os.listdir("/proc/self/task"):
        with open(f"/proc/self/task/{task}/children") as f:
            children.update(int(pid) for pid in f.read().split())
    return children


def end_orphans(timeout=5):
    """Waits a while for the orphans that came back here to end by themselves
    (a bus-activated service ends once its bus is gone), then kills the rest."""
    deadline = time.monotonic() + timeout
    while living_children() and time.monotonic() < deadline:
        time.sleep(0.05)
    for pid in living_children():
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)


def stop_process(proc, timeout=5):
    if proc is None or proc.poll() is not None:
        if proc is not None:
            proc.wait()
        return
    proc.terminate()
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class SoundServer:
    """Base: a temporary runtime directory and the processes started in it."""

    name = "server"

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix=f"sonarel-{self.name}-")
        self.runtime = os.path.join(self.dir, "run")
        os.mkdir(self.runtime, 0o700)
        home = os.path.join(self.dir, "home")
        os.mkdir(home, 0o700)
        self.env = dict(os.environ)
        for key in ("PULSE_SERVER", "PULSE_RUNTIME_PATH", "PIPEWIRE_REMOTE", "DBUS_SESSION_BUS_ADDRESS",
                    "DISPLAY"):
            self.env.pop(key, None)
        self.env.update(XDG_RUNTIME_DIR=self.runtime, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_STATE_HOME=os.path.join(home, ".state"), LC_ALL="C")
        self.procs = []  # server processes, in start order
        self.clients = []  # capturing clients started by tests

    def spawn(self, argv, log_name=None, env=None, **kwargs):
        with open(os.path.join(self.dir, (log_name or os.path.basename(argv[0])) + ".log"), "ab") as log:
            return subprocess.Popen(argv, env=env or self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                    **kwargs)

    def pactl(self, *args, timeout=5, check=True):
        # A server busy accepting many clients refuses connections beyond its
        # listen backlog for a moment: such a refusal is tried again.
        deadline = time.monotonic() + timeout
        while True:
            done = subprocess.run(["pactl", *args], env=self.env, capture_output=True, timeout=timeout, text=True)
            if done.returncode == 0 or "Connection refused" not in done.stderr or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        if check and done.returncode != 0:
            raise RuntimeError(f"pactl {' '.join(args)}: {done.stderr.strip()}")
        return done.stdout

    def wait_ready(self, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                if self.pactl("info", timeout=2, check=False) and "Server Name" in self.pactl("info", check=False):
                    return
            except subprocess.TimeoutExpired:
                pass
            time.sleep(0.1)
        raise RuntimeError(f"{self.name} did not answer within {timeout}s")

    def start_client(self, argv, **kwargs):
        proc = self.spawn(argv, **kwargs)
        self.clients.append(proc)
        return proc

    def start_recordings(self, argv, count, batch=4, timeout=60, **kwargs):
        """Starts `count` recordings of argv and waits until they all run: a few
        at a time, below the server's listen backlog, and a recorder that the
        server refused (it exits) is started again."""
        running = len(self.running_source_outputs())
        deadline = time.monotonic() + timeout
        for first in range(0, count, batch):
            wanted = min(batch, count - first)
            started = [self.start_client(argv, **kwargs) for _ in range(wanted)]
            running += wanted
            while len(self.running_source_outputs()) < running:
                if time.monotonic() > deadline:
                    raise RuntimeError(f"expected {running} running source outputs; have "
                                       f"{self.running_source_outputs()}\n{self.log_tails()}")
                for i, proc in enumerate(started):
                    if proc.poll() is not None:
                        started[i] = self.start_client(argv, **kwargs)
                time.sleep(0.05)

    def source_outputs(self):
        """Indices of the source outputs the server lists right now."""
        return [line.split()[0] for line in self.pactl("list", "short", "source-outputs").splitlines() if line]

    def running_source_outputs(self):
        """Indices of the source outputs that are linked to a source and not corked.

        A new stream is listed before it runs: PipeWire reports it corked or
        unlinked until its node has started.
        """
        listed = json.loads(self.pactl("--format=json", "list", "source-outputs") or "[]")
        return [o["index"] for o in listed if not o.get("corked") and o.get("source", -1) not in (-1, 4294967295)]

    def wait_source_outputs(self, count, timeout=10, running=True):
        """Waits until `count` source outputs run (or, with running=False, are listed)."""
        listing = self.running_source_outputs if running else self.source_outputs
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if len(listing()) >= count:
                return
            time.sleep(0.05)
        raise RuntimeError(f"expected {count} {'running ' if running else ''}source outputs; have {listing()}")

    def wait_sink_inputs(self, count, timeout=10):
        """Waits until `count` playback streams are listed."""
        deadline = time.monotonic() + timeout
        while len(self.pactl("list", "short", "sink-inputs").splitlines()) < count:
            if time.monotonic() > deadline:
                raise RuntimeError(f"expected {count} sink inputs")
            time.sleep(0.05)

    def wait_source_outputs_gone(self, timeout=10):
        """Waits until the server lists no source output (those of a test before are gone)."""
        deadline = time.monotonic() + timeout
        while self.source_outputs():
            if time.monotonic() > deadline:
                raise RuntimeError(f"source outputs still listed: {self.source_outputs()}")
            time.sleep(0.05)

    def kill_servers(self):
        """Kills the server processes at once (no orderly goodbye to clients)."""
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        self.procs = []

    def ensure_running(self):
        """Starts the server again after a test that killed it failed half-way."""
        if self.procs and all(proc.poll() is None for proc in self.procs):
            return
        self.stop_clients()
        for proc in self.procs:
            stop_process(proc)
        self.procs = []
        self.start()

    def stop_clients(self):
        for proc in self.clients:
            stop_process(proc)
        self.clients = []

    def start(self):
        """Starts the server; one that does not come up is stopped, and what its
        programs said is in the error."""
        try:
            self.launch()
        except Exception as error:
            said = self.log_tails()
            self.stop()
            raise RuntimeError(f"{self.name} did not start: {error}\n{said}") from error
        return self

    def log_tails(self, lines=5):
        tails = []
        for name in sorted(os.listdir(self.dir)):
            if name.endswith(".log"):
                with open(os.path.join(self.dir, name), errors="replace") as f:
                    tails.append(f"{name}: " + " | ".join(f.read().splitlines()[-lines:]))
        return "\n".join(tails)

    def stop(self):
        self.stop_clients()
        for proc in reversed(self.procs):
            stop_process(proc)
        self.procs = []
        shutil.rmtree(self.dir, ignore_errors=True)

    def add_source(self, name):
        """Another microphone; returns the module index that unloads it."""
        return self.pactl("load-module", "module-null-source", f"source_name={name}").strip()

    # What a test records from, and how.
    def capture_argv(self, app_id=None, device="mic"):
        """A plain recording of the microphone through the pulse protocol."""
        argv = ["parecord", f"--device={device}"]
        if app_id:
            argv.append(f"--property=application.id={app_id}")
        return argv + ["/dev/null"]


class PulseAudioServer(SoundServer):
    name = "pulseaudio"
    # The resample method of a peak-detection stream on this server.
    has_native_capture = False

    # Arguments of the native protocol's module.
    protocol_options = ""

    def launch(self):
        config = os.path.join(self.dir, "default.pa")
        with open(config, "w") as f:
            f.write(f"load-module module-native-protocol-unix{self.protocol_options}\n"
                    "load-module module-null-sink sink_name=speaker\n"
                    "load-module module-null-source source_name=mic\n"
                    "set-default-sink speaker\n"
                    "set-default-source mic\n")
        os.chmod(config, 0o644)  # a server run as another user reads it too
        self.procs.append(self.spawn(["pulseaudio", "-n", "-F", config, "--exit-idle-time=-1", "--daemonize=no",
                                      "--disallow-exit", "--log-target=stderr"]))
        self.wait_ready()


class PipeWireServer(SoundServer):
    name = "pipewire"
    has_native_capture = True

    def launch(self):
        bus = os.path.join(self.runtime, "bus")
        for stale in (bus, os.path.join(self.runtime, "pipewire-0"), os.path.join(self.runtime, "pulse", "native")):
            if os.path.exists(stale):  # left by a killed server; a restart binds anew
                os.unlink(stale)
        self.procs.append(self.spawn(["dbus-daemon", "--session", f"--address=unix:path={bus}", "--nofork",
                                      "--nopidfile"]))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={bus}"
        self._wait_path(bus)
        self.procs.append(self.spawn(["pipewire"]))
        self._wait_path(os.path.join(self.runtime, "pipewire-0"))
        self.procs.append(self.spawn(["wireplumber"]))
        # pipewire-pulse fails to start when a client makes this directory
        # between its own check and mkdir (wait_ready's pactl does).
        os.makedirs(os.path.join(self.runtime, "pulse"), mode=0o700, exist_ok=True)
        self.procs.append(self.spawn(["pipewire-pulse"]))
        self.wait_ready()
        self.pactl("load-module", "module-null-sink", "sink_name=speaker")
        self.pactl("load-module", "module-null-sink", "media.class=Audio/Source/Virtual", "sink_name=mic",
                   "channel_map=mono")
        self.pactl("set-default-source", "mic")
        self._wait_source("mic")

    def add_source(self, name):
        module = self.pactl("load-module", "module-null-sink", "media.class=Audio/Source/Virtual",
                            f"sink_name={name}", "channel_map=mono").strip()
        self._wait_source(name)
        return module

    def _wait_path(self, path, timeout=10):
        deadline = time.monotonic() + timeout
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                raise RuntimeError(f"{path} did not appear")
            time.sleep(0.05)

    def _wait_source(self, name, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(line.split()[1:2] == [name] for line in self.pactl("list", "short", "sources").splitlines()):
                return
            time.sleep(0.05)
        raise RuntimeError(f"source {name} did not appear")

    def native_capture_argv(self, props=None):
        """A recording of the microphone through PipeWire's own API."""
        argv = ["pw-record", "--target", "mic"]
        if props:
            argv += ["-P", "{ " + " ".join(f'{k} = "{v}"' for k, v in props.items()) + " }"]
        return argv + [os.path.join(self.dir, f"native-{len(self.clients)}.wav")]
