"""Native Wayland windows under a real headless sway (and labwc, where it is
installed): a real capture run by a window-owning application is reported
with that window, through sway's IPC (exact pid) and through the wlr toplevel
list (pid inferred from the application id); XWayland and native windows of
one process each once; a window opened, retitled or closed while monitoring
in the next report; a frozen compositor's last windows kept; the compositor
killed and a new one picked up while X11 windows go on."""
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

import sound_servers as servers
from helper_process import Helper, run_once
from wayland_servers import Foot, Labwc, NobodyPulseAudio, NobodySession, SessionClient, Sway, wait_window_listed
from x_servers import WindowClient, WindowProbe, Xvfb, become_subreaper, wait_until

# How the helper reaches the compositor: (name, with sway's IPC socket, the
# source it names, owner of a window whose app id is APP_ID).
MODES = [("sway IPC", True, "sway IPC"), ("wlr toplevels", False, "wlr foreign toplevels")]


def setUpModule():
    become_subreaper()


def is_clients(event):
    return event["type"] == "clients"


class SwaySession(unittest.TestCase):
    xwayland = False

    def start_compositor(self):
        return Sway(self.session, xwayland=self.xwayland)

    def setUp(self):
        self.session = NobodySession()
        self.addCleanup(self.session.remove)
        self.sound = NobodyPulseAudio(self.session).start()
        self.addCleanup(self.sound.stop)
        self.compositor = self.start_compositor()
        self.addCleanup(self.compositor.stop)
        self.host = subprocess.Popen(["sleep", "600"])
        self.addCleanup(servers.stop_process, self.host)
        self.addCleanup(servers.reap_orphans)

    def capture(self, app_id):
        return ["parecord", "--device=mic", f"--property=application.id={app_id}", "/dev/null"]

    def helper_env(self, ipc, x_display=None):
        return self.compositor.helper_env(self.sound.env, ipc=ipc, x_display=x_display)

    def probe(self, env):
        probe = WindowProbe(env)
        self.addCleanup(probe.stop)
        return probe

    def client(self, *args):
        client = SessionClient(self.compositor, args)
        self.addCleanup(client.stop)
        return client

    def once(self, env):
        events, err, status = run_once(["--self-pid", str(self.host.pid)], env=env)
        self.assertEqual(status, 0, err)
        self.assertEqual([e["type"] for e in events], ["hello", "clients"])
        return events[1], err

    def assert_capture(self, event, capture_pid, parent_pid):
        clients = [c for c in event["clients"] if c["pid"] == capture_pid]
        self.assertEqual(len(clients), 1, event)
        self.assertEqual(clients[0]["ppid"], parent_pid)


class NativeWindows(SwaySession):
    def test_a_capture_is_reported_with_the_native_window_of_its_application(self):
        # foot is the application: its window carries the title, and the
        # capture runs as its child. Without the IPC socket the owner is the
        # process whose command name is the window's app id.
        for mode, ipc, source in MODES:
            with self.subTest(mode):
                app_id = "org.example.Meet" if ipc else "foot"
                title = f"Weekly sync \u2014 {mode}"
                before = len(self.sound.running_source_outputs())
                foot = Foot(self.compositor, title, app_id, self.capture("org.example.Meet"))
                self.sound.wait_source_outputs(before + 1)
                env = self.helper_env(ipc)
                wait_window_listed(self.probe(env), foot.pid, title)

                event, err = self.once(env)
                self.assert_capture(event, foot.child, foot.pid)
                self.assertIn({"pid": foot.pid, "owner": app_id, "title": title}, event["windows"])
                self.assertTrue(event["windowTitles"])
                # A one-shot run names no sources: the windows above show which answered.
                self.assertFalse([line for line in err if line.startswith("[Sonarel] windows:")], err)
                foot.stop()

    def test_a_title_change_is_in_the_next_report(self):
        for mode, ipc, _ in MODES:
            with self.subTest(mode):
                app_id = "org.example.Meet" if ipc else "wayland_window_client"
                helper = Helper(["--self-pid", str(self.host.pid), "--fast-ms", "200", "--fast-window-ms", "60000"],
                                env=self.helper_env(ipc))
                self.addCleanup(helper.stop)
                app = self.client("--window", "Before", app_id, "--", *self.capture("org.example.Meet"))
                window = {"pid": app.pid, "owner": app_id, "title": "Before"}
                helper.wait_for(lambda e: e["type"] == "clients" and window in e["windows"], timeout=15)

                app.command("title 0 After")
                # One report may have swept the windows before the change.
                event, skipped = helper.wait_for(lambda e: e["type"] == "clients", timeout=5)
                if dict(window, title="After") not in event["windows"]:
                    event, more = helper.wait_for(lambda e: e["type"] == "clients", timeout=5)
                    skipped.append(more)
                self.assertIn(dict(window, title="After"), event["windows"])
                self.assertNotIn(window, event["windows"])
                app.stop()
                helper.stop()


class XWaylandAndNativeWindows(SwaySession):
    xwayland = True

    def test_each_window_of_a_process_with_both_kinds_comes_once(self):
        before = len(self.sound.running_source_outputs())
        app = self.client("--window", "Native call", "wayland_window_client", "--x-window", "X call", "XCall",
                          "--", *self.capture("org.example.Meet"))
        self.sound.wait_source_outputs(before + 1)
        for mode, ipc, source in MODES:
            with self.subTest(mode):
                env = self.helper_env(ipc, x_display=self.compositor.x_display)
                probe = self.probe(env)
                wait_window_listed(probe, app.pid, "Native call")
                wait_window_listed(probe, app.pid, "X call")

                event, err = self.once(env)
                self.assert_capture(event, app.child, app.pid)
                mine = [w for w in event["windows"] if w["pid"] == app.pid]
                self.assertCountEqual(mine, [
                    {"pid": app.pid, "owner": "XCall", "title": "X call"},
                    {"pid": app.pid, "owner": "wayland_window_client", "title": "Native call"},
                ])
                # A one-shot run names no sources: the windows above show which answered.
                self.assertFalse([line for line in err if line.startswith("[Sonarel] windows:")], err)


class FrozenCompositor(SwaySession):
    # sway stopped (SIGSTOP) during a call: both its IPC and its toplevel list
    # are frozen. The helper waits for them once, then reports captures and
    # device edges as they come; after SIGCONT the compositor's windows are
    # reported again. The latencies are printed as figures, not judged
    # (scripts/faults --only compositor measures them).
    def test_a_frozen_compositor_never_holds_back_reports_or_device_edges(self):
        def lists(pid):
            return lambda event: is_clients(event) and any(c["pid"] == pid for c in event["clients"])

        helper = Helper(["--self-pid", str(self.host.pid), "--fast-ms", "200", "--fast-window-ms", "60000"],
                        env=self.helper_env(ipc=True))
        self.addCleanup(helper.stop)
        app = self.client("--window", "Call", "org.example.Meet", "--", *self.capture("org.example.Meet"))
        window = {"pid": app.pid, "owner": "org.example.Meet", "title": "Call"}
        helper.wait_for(lambda e: is_clients(e) and window in e["windows"], timeout=15)

        os.kill(self.compositor.proc.pid, signal.SIGSTOP)
        try:
            time.sleep(0.8)
            during = self.sound.start_client(self.capture("org.example.DuringFreeze"))
            started = time.monotonic()
            helper.wait_for(lists(during.pid), timeout=5)
            reported = time.monotonic() - started

            os.kill(app.child, signal.SIGTERM)
            servers.stop_process(during)
            stopped = time.monotonic()
            helper.wait_for(lambda e: e["type"] == "device" and not e["running"], timeout=5)
            edge = time.monotonic() - stopped
        finally:
            os.kill(self.compositor.proc.pid, signal.SIGCONT)
        print(f"\n  frozen sway: new capture reported after {reported * 1000:.0f} ms, "
              f"device edge off after {edge * 1000:.0f} ms", file=sys.stderr)

        after = self.client("--window", "After the thaw", "org.example.Meet", "--",
                            *self.capture("org.example.Meet"))
        helper.wait_for(lambda e: is_clients(e) and {"pid": after.pid, "owner": "org.example.Meet",
                                                     "title": "After the thaw"} in e["windows"], timeout=15)
        # Standard error is read on a thread of its own and may lag.
        wait_until(lambda: "[Sonarel] sway IPC back" in helper.err_lines, what="'sway IPC back' said")
        said = [line for line in helper.err_lines if line.startswith("[Sonarel] sway IPC")]
        self.assertEqual(said, ["[Sonarel] sway IPC unreachable (no answer within 250 ms); "
                                "its last windows stand until it answers",
                                "[Sonarel] sway IPC back"])
        self.assertFalse([line for line in helper.err_lines if line.startswith("[Sonarel] wlr foreign toplevels")])


class LiveWindows(SwaySession):
    # While monitoring, the helper keeps the compositor's windows from the
    # compositor's own events (sway's IPC events, the wlr toplevel list's):
    # a window opened, retitled or closed is in the next report, and a frozen
    # compositor's last windows stand in every report it misses, which come as
    # fast as with it running; it is said not to answer once, and back once.
    # The latencies are printed as figures, not judged.
    modes = MODES

    def follow(self, ipc, title):
        """A monitoring helper, and a capturing client with one window it reports."""
        helper = Helper(["--self-pid", str(self.host.pid), "--fast-ms", "200", "--fast-window-ms", "60000"],
                        env=self.helper_env(ipc))
        self.addCleanup(helper.stop)
        app = self.client("--window", title, "wayland_window_client", "--", *self.capture("org.example.Meet"))
        window = {"pid": app.pid, "owner": "wayland_window_client", "title": title}
        helper.wait_for(lambda e: is_clients(e) and window in e["windows"], timeout=15)
        return helper, app, window

    def assert_next_report(self, helper, present, absent):
        # The report under way as the compositor changed may have swept the
        # windows before the change: the one after it has the change.
        for _ in range(2):
            event, _ = helper.wait_for(is_clients, timeout=5)
            windows = event["windows"]
            if all(w in windows for w in present) and not any(w in windows for w in absent):
                return
        self.fail(f"not in the next report: {present}, without {absent}; last: {windows}")

    def test_a_window_opened_retitled_or_closed_is_in_the_next_report(self):
        for mode, ipc, _ in self.modes:
            with self.subTest(mode):
                helper, app, first = self.follow(ipc, "First")
                second = dict(first, title="Second")
                retitled = dict(second, title="Second, retitled")
                steps = [("open wayland_window_client Second", [first, second], []),
                         ("title 1 Second, retitled", [first, retitled], [second]),
                         ("close 0", [retitled], [first])]
                for command, present, absent in steps:
                    app.command(command)
                    if ipc:
                        self.assert_next_report(helper, present, absent)
                        continue
                    # The wlr toplevel list's events carry the change itself:
                    # once the compositor has sent them, it is frozen, and the
                    # change still comes, with nothing more asked of it.
                    app.command("sync")
                    os.kill(self.compositor.proc.pid, signal.SIGSTOP)
                    try:
                        self.assert_next_report(helper, present, absent)
                    finally:
                        os.kill(self.compositor.proc.pid, signal.SIGCONT)
                app.stop()
                helper.stop()

    def test_a_frozen_compositor_keeps_its_last_windows_retitle_included(self):
        for mode, ipc, source in self.modes:
            with self.subTest(mode):
                helper, app, window = self.follow(ipc, "Before")
                app.command("title 0 After")
                retitled = dict(window, title="After")
                helper.wait_for(lambda e: is_clients(e) and retitled in e["windows"], timeout=5)

                def new_capture_reported(name):
                    capture = self.sound.start_client(self.capture(name))
                    self.addCleanup(servers.stop_process, capture)
                    started = time.monotonic()
                    event, _ = helper.wait_for(lambda e: is_clients(e)
                                               and any(c["pid"] == capture.pid for c in e["clients"]), timeout=5)
                    return event, time.monotonic() - started

                _, running = new_capture_reported("org.example.Running")
                os.kill(self.compositor.proc.pid, signal.SIGSTOP)
                try:
                    time.sleep(0.8)
                    event, frozen = new_capture_reported("org.example.DuringFreeze")
                    self.assertIn(retitled, event["windows"])
                    self.assertNotIn(window, event["windows"])
                finally:
                    os.kill(self.compositor.proc.pid, signal.SIGCONT)
                print(f"\n  {mode}: new capture reported after {running * 1000:.0f} ms with the compositor "
                      f"running, {frozen * 1000:.0f} ms with it frozen", file=sys.stderr)
                # Standard error is read on a thread of its own and may lag.
                wait_until(lambda: f"[Sonarel] {source} back" in helper.err_lines, what=f"'{source} back' said")
                said = [line for line in helper.err_lines if line.startswith(f"[Sonarel] {source} ")]
                self.assertEqual(said, [f"[Sonarel] {source} unreachable (no answer within 250 ms); "
                                        "its last windows stand until it answers",
                                        f"[Sonarel] {source} back"])
                app.stop()
                helper.stop()


@unittest.skipUnless(shutil.which("labwc"), "labwc is not installed")
class LabwcLiveWindows(LiveWindows):
    # labwc lists its windows through the wlr toplevel list alone.
    modes = [mode for mode in MODES if not mode[1]]

    def start_compositor(self):
        return Labwc(self.session)


class CompositorRestart(SwaySession):
    def test_x_windows_go_on_while_the_compositor_is_away_and_a_new_one_is_picked_up(self):
        xvfb = Xvfb()
        self.addCleanup(xvfb.stop)
        for mode, ipc, source in MODES:
            # Each mode's programs end with it, so that a failed mode leaves the next its own desktop.
            with self.subTest(mode), contextlib.ExitStack() as ends:
                # x_window_client runs as root: the session's pulse server lets it in anonymously.
                x_app = WindowClient(xvfb, ["--window", "--net-name", "X call", "--class", "xcall", "XCall", "--",
                                            "env", "PULSE_SERVER=" + self.sound.env["PULSE_SERVER"],
                                            *self.capture("org.example.X")], expect_lines=1)
                ends.callback(x_app.stop)
                x_window = {"pid": x_app.pid, "owner": "XCall", "title": "X call"}
                helper = Helper(["--self-pid", str(self.host.pid), "--fast-ms", "200", "--fast-window-ms", "60000"],
                                env=self.helper_env(ipc, x_display=xvfb.display))
                ends.callback(helper.stop)

                def native_call(title):
                    app = SessionClient(self.compositor, ["--window", title, "wayland_window_client", "--",
                                                          *self.capture("org.example.Meet")])
                    ends.callback(app.stop)
                    return app, {"pid": app.pid, "owner": "wayland_window_client", "title": title}

                _, first = native_call("Native call")
                helper.wait_for(lambda e: e["type"] == "clients" and x_window in e["windows"]
                                and first in e["windows"], timeout=15)

                def windows_said():
                    return [line[len("[Sonarel] windows: "):] for line in helper.err_lines
                            if line.startswith("[Sonarel] windows: ")]

                self.compositor.kill()
                helper.wait_for(lambda e: e["type"] == "clients" and x_window in e["windows"]
                                and first not in e["windows"], timeout=15)
                self.assertIsNone(helper.proc.poll())
                # The compositor comes back once the helper has told it gone.
                wait_until(lambda: windows_said()[-1:] == ["X11 only"], timeout=15, what="\"X11 only\" said")

                self.compositor.start()
                second_app, second = native_call("Native call again")
                helper.wait_for(lambda e: e["type"] == "clients" and x_window in e["windows"]
                                and second in e["windows"], timeout=15)

                # Standard error is read on a thread of its own and may lag.
                try:
                    wait_until(lambda: windows_said()[-1:] == [f"X11 + {source}"], timeout=5)
                except TimeoutError:
                    pass
                said = windows_said()
                self.assertEqual(said[:2], [f"X11 + {source}", "X11 only"])
                self.assertEqual(said[-1], f"X11 + {source}")
                # A starting sway lists its toplevels a moment before its IPC
                # socket is there.
                self.assertLessEqual(set(said[2:-1]), {"X11 + wlr foreign toplevels"})
                self.assertTrue(all(a != b for a, b in zip(said, said[1:])), said)
                helper.stop()
                second_app.stop()
                x_app.stop()


if __name__ == "__main__":
    unittest.main()
