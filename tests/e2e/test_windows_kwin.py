"""Windows under a real headless KWin (Debian 12: KWin 5.27), through the
helper's KWin script: a capture run by a native Wayland application is
reported with its window, title and pid; a title change is in the next
report; an XWayland window of the same process comes once; KWin killed and
started again is picked up; a push from anyone but KWin is refused; the
script is unloaded when the helper ends; without the script the diagnostic
says so."""
import subprocess
import time
import unittest

from desktop_sessions import DesktopCase, KWin, busctl
from helper_process import SONAREL_BIN
from x_servers import WindowProbe, become_subreaper, wait_until

APP = "wayland_window_client"


def setUpModule():
    become_subreaper()


class KWinSession(DesktopCase, unittest.TestCase):
    xwayland = False

    def start_desktop(self):
        self.kwin = KWin(xwayland=self.xwayland)
        return self.kwin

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
        listing = busctl(self.kwin.bus_address, "list", "--no-legend", "--unique").stdout.splitlines()
        names = [line.split()[0] for line in listing if line.split()[1] == str(helper.proc.pid)]
        planted = f'[{{"pid":{app.pid},"title":"Planted","class":"x","normal":true}}]'
        answers = [busctl(self.kwin.bus_address, "call", name, "/org/sonarel/KWinWindows", "org.sonarel.KWinWindows1",
                          "Push", "s", planted, check=False) for name in names]
        self.assertEqual([done.returncode != 0 for done in answers], [True] * len(names))
        self.assertIn("Access denied", "".join(done.stderr for done in answers))
        for _ in range(3):
            event, _ = helper.wait_for(lambda e: e["type"] == "clients", timeout=5)
            self.assertIn(window, event["windows"])
            self.assertNotIn("Planted", [w["title"] for w in event["windows"]])

    def test_the_script_runs_under_a_name_of_the_helper_pid_until_the_helper_ends(self):
        helper = self.monitor()
        app = self.app("--window", "Call", "org.example.Meet")
        helper.wait_for(lambda e: e["type"] == "clients" and "Call" in [w["title"] for w in e["windows"]],
                        timeout=15)
        self.assertTrue(self.kwin.script_loaded(f"sonarel-windows-{helper.proc.pid}"))

        once = subprocess.Popen([SONAREL_BIN, "--once", "--self-pid", str(self.host.pid)], env=self.helper_env(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        out, err = once.communicate(timeout=20)
        self.assertEqual(once.returncode, 0, err)
        self.assertIn('"title":"Call"', out)
        self.assertFalse(self.kwin.script_loaded(f"sonarel-windows-{once.pid}"))
        self.assertTrue(self.kwin.script_loaded(f"sonarel-windows-{helper.proc.pid}"))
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
        self.assertTrue(self.kwin.script_loaded(f"sonarel-windows-{helper.proc.pid}"))


if __name__ == "__main__":
    unittest.main()
