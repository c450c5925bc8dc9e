"""Windows under a real headless KWin (KWin 5.27 or 6), through the helper's
KWin script: a capture run by a native Wayland application is reported with
its window, title and pid; a title change is in the next report; an XWayland
window of the same process comes once; KWin killed and started again is
picked up; a push from anyone but KWin, or from another script in KWin, is
refused; the script is unloaded however the helper ends (exit, a termination
signal, its output closed), and one left behind by a killed helper costs KWin
nothing; without the script the diagnostic says so."""
import json
import os
import re
import select
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from desktop_sessions import DesktopCase, KWin, busctl
from helper_process import SONAREL_BIN
from x_servers import WindowProbe, become_subreaper, wait_until

APP = "wayland_window_client"


def setUpModule():
    become_subreaper()


CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """CPU time of process `pid` so far: of all its threads, to the
    nanosecond where the kernel keeps scheduler statistics, else user and
    system time in clock ticks."""
    if not os.path.exists(f"/proc/{pid}/schedstat"):
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass  # a thread that has ended since the listing
    return total / 1e9


def cpu_share(pid, seconds):
    """The share of one core process `pid` uses over the next `seconds`."""
    used, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - used) / (time.monotonic() - start)


def read_until(stream, predicate, timeout):
    """Reads the helper's events from `stream` (a pipe) until one satisfies `predicate`."""
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise TimeoutError("no such event from the helper")
        line = stream.readline()
        if not line:
            raise EOFError("the helper closed its output")
        if predicate(json.loads(line)):
            return


class BusWatch:
    """dbus-monitor on the session bus for the messages matching `rule`,
    its output kept as it comes."""

    def __init__(self, address, rule):
        self.proc = subprocess.Popen(["dbus-monitor", "--address", address, rule], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.messages = []
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        # dbus-monitor says its own name once it watches.
        wait_until(lambda: self.messages, what="dbus-monitor watching")

    def _read(self):
        for line in self.proc.stdout:
            if not line.startswith(" "):
                self.messages.append(line)
            elif self.messages:
                self.messages[-1] += line

    def count(self, *parts):
        return len([m for m in list(self.messages) if all(part in m for part in parts)])

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        self.thread.join(timeout=5)
        self.proc.stdout.close()


class Retitler:
    """Retitles the first window of `app` every 0.2 s, on a thread."""

    def __init__(self, app):
        self.app = app
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        n = 0
        while not self.done.wait(0.2):
            n += 1
            self.app.command(f"title 0 Retitled {n}")

    def stop(self):
        self.done.set()
        self.thread.join(timeout=10)


class KWinSession(DesktopCase, unittest.TestCase):
    xwayland = False

    def start_desktop(self):
        self.kwin = KWin(xwayland=self.xwayland)
        return self.kwin

    def loaded_scripts(self):
        """The object paths of the scripts KWin holds, as KWin lists them on
        the bus (/<n> on 5.27, /Scripting/Script<n> on 6), with no name
        needed."""
        paths = busctl(self.kwin.bus_address, "tree", "--list", "org.kde.KWin").stdout.split()
        scripts = set()
        for path in paths:
            if not re.search(r"\d$", path):
                continue
            done = busctl(self.kwin.bus_address, "introspect", "--list", "org.kde.KWin", path, check=False)
            if re.search(r"^org\.kde\.kwin\.Script\s", done.stdout, re.M):
                scripts.add(path)
        return scripts

    def load_test_script(self, text):
        """Loads and runs a script of the test's own in KWin."""
        fd, path = tempfile.mkstemp(suffix=".js", dir=self.kwin.dir)
        with os.fdopen(fd, "w") as f:
            f.write(text)
        name = "sonarel-test-" + os.path.basename(path)[:-3]
        done = busctl(self.kwin.bus_address, "call", "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                      "loadScript", "ss", path, name)
        number = int(done.stdout.split()[1])
        self.addCleanup(busctl, self.kwin.bus_address, "call", "org.kde.KWin", "/Scripting",
                        "org.kde.kwin.Scripting", "unloadScript", "s", name, check=False)
        for run_path in (f"/Scripting/Script{number}", f"/{number}"):
            if busctl(self.kwin.bus_address, "call", "org.kde.KWin", run_path, "org.kde.kwin.Script", "run",
                      check=False).returncode == 0:
                return
        self.fail(f"KWin did not run the test's script {name}")

    def helper_connections(self, helper):
        listing = busctl(self.kwin.bus_address, "list", "--no-legend", "--unique").stdout.splitlines()
        return [line.split()[0] for line in listing if line.split()[1] == str(helper.proc.pid)]

    def wait_listed(self, pid, title):
        probe = WindowProbe(self.helper_env())
        self.addCleanup(probe.stop)
        wait_until(lambda: any(w.get("ownerPid") == pid and w.get("name") == title for w in probe.list() or []),
                   what=f"window {title!r} of {pid} listed")


class NativeWindows(KWinSession):
    def test_a_capture_is_reported_with_the_native_window_of_its_application(self):
        app = self.app("--window", "Weekly sync \u2014 KWin", "org.example.Meet")
        self.wait_listed(app.pid, "Weekly sync \u2014 KWin")
        event, err = self.once()
        clients = [c for c in event["clients"] if c["pid"] == app.child]
        self.assertEqual([c["ppid"] for c in clients], [app.pid], event)
        self.assertIn({"pid": app.pid, "owner": "org.example.Meet", "title": "Weekly sync \u2014 KWin"},
                      event["windows"])
        self.assertTrue(event["windowTitles"])
        self.assert_says_windows("[Sonarel] windows: KWin script")

    def test_a_title_change_is_in_the_next_report(self):
        helper = self.monitor()
        app = self.app("--window", "Before", "org.example.Meet")
        window = {"pid": app.pid, "owner": "org.example.Meet", "title": "Before"}
        helper.wait_for(lambda e: e["type"] == "clients" and window in e["windows"], timeout=15)

        app.command("title 0 After")
        changed = time.time() * 1000
        event, before = helper.wait_for(lambda e: e["type"] == "clients" and window not in e["windows"], timeout=5)
        # KWin's script pushes the change a moment after the client made it,
        # and the sweep of the first report made after may have begun before.
        self.assertLessEqual(len([e for e in before if e["t"] > changed]), 2, before)
        self.assertIn(dict(window, title="After"), event["windows"])

    def test_a_push_from_another_peer_is_refused(self):
        helper = self.monitor()
        app = self.app("--window", "Real call", "org.example.Meet")
        window = {"pid": app.pid, "owner": "org.example.Meet", "title": "Real call"}
        helper.wait_for(lambda e: e["type"] == "clients" and window in e["windows"], timeout=15)

        # The helper has a connection per desktop source; none takes the push.
        names = self.helper_connections(helper)
        planted = f'[{{"pid":{app.pid},"title":"Planted","class":"x","normal":true}}]'
        answers = [busctl(self.kwin.bus_address, "call", name, "/org/sonarel/KWinWindows", "org.sonarel.KWinWindows1",
                          "Push", "ss", "0" * 32, planted, check=False) for name in names]
        self.assertEqual([done.returncode != 0 for done in answers], [True] * len(names))
        self.assertIn("Access denied", "".join(done.stderr for done in answers))
        for _ in range(3):
            event, _ = helper.wait_for(lambda e: e["type"] == "clients", timeout=5)
            self.assertIn(window, event["windows"])
            self.assertNotIn("Planted", [w["title"] for w in event["windows"]])

    def test_a_push_from_another_script_in_kwin_is_refused(self):
        helper = self.monitor()
        app = self.app("--window", "Real call", "org.example.Meet")
        window = {"pid": app.pid, "owner": "org.example.Meet", "title": "Real call"}
        helper.wait_for(lambda e: e["type"] == "clients" and window in e["windows"], timeout=15)

        # Its pushes come from KWin's own connection, as the helper's
        # script's do, but without the helper's secret: as the list alone,
        # and with a guessed secret.
        forged = json.dumps([{"pid": app.pid, "title": "Forged", "class": "x", "normal": True}])
        calls = []
        for name in self.helper_connections(helper):
            target = f'{json.dumps(name)}, "/org/sonarel/KWinWindows", "org.sonarel.KWinWindows1", "Push"'
            calls += [f"callDBus({target}, {json.dumps(forged)});",
                      f"callDBus({target}, {json.dumps('0' * 32)}, {json.dumps(forged)});"]
        pushes = BusWatch(self.kwin.bus_address, "interface='org.sonarel.KWinWindows1',member='Push'")
        self.addCleanup(pushes.stop)
        self.load_test_script("\n".join(calls) + "\n")
        kwin = self.kwin.owner("org.kde.KWin")
        wait_until(lambda: pushes.count(f"sender={kwin}", "Forged") >= len(calls), what="the forged pushes sent")
        for _ in range(3):
            event, _ = helper.wait_for(lambda e: e["type"] == "clients", timeout=5)
            self.assertIn(window, event["windows"])
            self.assertNotIn("Forged", [w["title"] for w in event["windows"]])

    def test_the_script_runs_under_a_name_no_one_can_guess_until_the_helper_ends(self):
        before = self.loaded_scripts()
        helper = self.monitor()
        app = self.app("--window", "Call", "org.example.Meet")
        helper.wait_for(lambda e: e["type"] == "clients" and "Call" in [w["title"] for w in e["windows"]],
                        timeout=15)
        monitoring = self.loaded_scripts() - before
        self.assertEqual(len(monitoring), 1, monitoring)
        self.assertFalse(self.kwin.script_loaded(f"sonarel-windows-{helper.proc.pid}"))

        once = subprocess.Popen([SONAREL_BIN, "--once", "--self-pid", str(self.host.pid)], env=self.helper_env(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        out, err = once.communicate(timeout=20)
        self.assertEqual(once.returncode, 0, err)
        self.assertIn('"title":"Call"', out)
        self.assertEqual(self.loaded_scripts() - before, monitoring)
        # Nothing of the script stays readable in the helper's runtime folder.
        self.assertEqual([n for n in os.listdir(self.kwin.runtime) if n.startswith("sonarel-kwin-") and n.endswith(".js")], [])
        del app

    def test_the_script_is_unloaded_however_the_helper_ends(self):
        app = self.app("--window", "Call", "org.example.Meet")
        before = self.loaded_scripts()
        # A closed output ends the helper at its next line, as SIGPIPE does.
        for ending, status in [(signal.SIGTERM, -signal.SIGTERM), (signal.SIGINT, -signal.SIGINT),
                               (signal.SIGHUP, -signal.SIGHUP), ("closed output", -signal.SIGPIPE)]:
            with self.subTest(ending=getattr(ending, "name", ending)):
                helper = subprocess.Popen([SONAREL_BIN, "--self-pid", str(self.host.pid), "--fast-ms", "200",
                                           "--fast-window-ms", "60000"], env=self.helper_env(),
                                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                          stderr=subprocess.DEVNULL, bufsize=0)
                self.addCleanup(helper.wait)
                self.addCleanup(helper.kill)
                read_until(helper.stdout, lambda e: e["type"] == "clients" and
                           "Call" in [w["title"] for w in e["windows"]], timeout=15)
                self.assertEqual(len(self.loaded_scripts() - before), 1)
                if ending == "closed output":
                    helper.stdout.close()
                else:
                    helper.send_signal(ending)
                self.assertEqual(helper.wait(timeout=15), status)
                self.assertEqual(self.loaded_scripts(), before)
        del app

    def test_a_frozen_kwin_does_not_hold_up_the_helper_end(self):
        app = self.app("--window", "Call", "org.example.Meet")
        helper = self.monitor()
        helper.wait_for(lambda e: e["type"] == "clients" and "Call" in [w["title"] for w in e["windows"]],
                        timeout=15)
        self.kwin.proc.send_signal(signal.SIGSTOP)
        try:
            helper.proc.send_signal(signal.SIGTERM)
            self.assertEqual(helper.proc.wait(timeout=10), -signal.SIGTERM)
        finally:
            self.kwin.proc.send_signal(signal.SIGCONT)
        del app

    def test_without_the_script_the_diagnostic_says_so(self):
        # The helper writes the script into its runtime folder; with none
        # that it can write to (a file in its place), KWin never gets it.
        app = self.app("--window", "Call", "org.example.Meet")
        env = self.helper_env(XDG_RUNTIME_DIR="/dev/null")
        event, err = self.once(env)
        self.assertNotIn("Call", [w["title"] for w in event["windows"]], err)
        self.assert_says_windows("[Sonarel] windows: none; KWin did not run the helper's KWin script", env)
        del app


class KilledHelper(KWinSession):
    def test_a_script_left_by_a_killed_helper_stops_costing_kwin(self):
        # Many windows, so that the script's work on each retitle (it lists
        # them all) stands out from KWin's own.
        app = self.app(*[arg for i in range(150) for arg in ("--window", f"Window {i}", "org.example.Meet")])
        retitles = Retitler(app)
        self.addCleanup(retitles.stop)
        kwin = self.kwin.proc.pid
        # KWin's own cost of the retitles, with no script of the helper's.
        idle = min(cpu_share(kwin, 3) for _ in range(2))

        helper = self.monitor()
        helper.wait_for(lambda e: e["type"] == "clients" and "Window 1" in [w["title"] for w in e["windows"]],
                        timeout=15)
        busy = cpu_share(kwin, 3)
        figures = f"KWin's share of a core: {idle:.4f} without the helper, {busy:.4f} with it"
        self.assertGreater(busy, idle * 1.3, f"the script's cost is not measurable here; {figures}")
        helper.proc.kill()
        helper.proc.wait()
        # Back to idle: less than a third of the way up to the cost with the
        # helper, over 3 s, at the latest in the 3 s after 10 s.
        limit = idle + (busy - idle) / 3
        shares = []

        def back_to_idle():
            shares.append(round(cpu_share(kwin, 3), 4))
            return shares[-1] <= limit

        try:
            wait_until(back_to_idle, timeout=10, interval=0)
        except TimeoutError:
            self.fail(f"not back under {limit:.4f} within 10 s of the kill: {shares}; {figures}")


class XWaylandAndNativeWindows(KWinSession):
    xwayland = True

    def test_each_window_of_a_process_with_both_kinds_comes_once(self):
        app = self.app("--window", "Native call", "org.example.Meet", "--x-window", "X call", "XCall")
        self.wait_listed(app.pid, "Native call")
        self.wait_listed(app.pid, "X call")
        event, err = self.once()
        mine = [w for w in event["windows"] if w["pid"] == app.pid]
        self.assertCountEqual(mine, [
            {"pid": app.pid, "owner": "XCall", "title": "X call"},
            {"pid": app.pid, "owner": "org.example.Meet", "title": "Native call"},
        ])
        self.assert_says_windows("[Sonarel] windows: X11 + KWin script")


class KWinRestart(KWinSession):
    def test_kwin_killed_and_started_again_is_picked_up(self):
        helper = self.monitor()
        first = self.app("--window", "Native call", "org.example.Meet")
        window = {"pid": first.pid, "owner": "org.example.Meet", "title": "Native call"}
        helper.wait_for(lambda e: e["type"] == "clients" and window in e["windows"], timeout=15)

        self.kwin.kill()
        helper.wait_for(lambda e: e["type"] == "clients" and window not in e["windows"], timeout=15)
        self.assertIsNone(helper.proc.poll())

        self.kwin.start()
        second = self.app("--window", "Native call again", "org.example.Meet")
        again = {"pid": second.pid, "owner": "org.example.Meet", "title": "Native call again"}
        helper.wait_for(lambda e: e["type"] == "clients" and again in e["windows"], timeout=15)


if __name__ == "__main__":
    unittest.main()
