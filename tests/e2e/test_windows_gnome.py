"""Windows under a real headless GNOME Shell (Debian 12: GNOME Shell 43),
through the helper's Shell extension, installed for the session's user and
enabled before the shell starts: a capture run by a native Wayland
application (foot) is reported with its window, title and pid; a title change
is in the next report; an XWayland window of the same process comes once;
the shell killed and started again is picked up; without the extension the
diagnostic names it."""
import os
import subprocess
import time
import unittest

import sound_servers as servers
from desktop_sessions import DesktopCase, GnomeShell, gnome_shell_major
from helper_process import TOOLS_DIR
from x_servers import become_subreaper, wait_until


def extension_build():
    """The build of the extension for the shell the sessions run."""
    return os.path.join(TOOLS_DIR, "..", "gnome-shell", "legacy" if gnome_shell_major() < 45 else "module")


def setUpModule():
    become_subreaper()


class GnomeSession(DesktopCase, unittest.TestCase):
    xwayland = False
    extension = True

    def start_desktop(self):
        self.shell = GnomeShell(extension_build() if self.extension else None, xwayland=self.xwayland)
        return self.shell


class NativeWindows(GnomeSession):
    def test_a_capture_in_foot_is_reported_with_its_window(self):
        # A shell busy with a new window can miss the 250 ms a listing
        # waits; the monitoring helper reports again.
        helper = self.monitor()
        before = len(self.sound.running_source_outputs())
        title = "Weekly sync \u2014 GNOME"
        foot = subprocess.Popen(["foot", "--title", title, "--app-id", "org.example.Meet", *self.capture()],
                                env=self.shell.client_env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, cwd=self.shell.home)
        self.addCleanup(servers.stop_process, foot)
        self.sound.wait_source_outputs(before + 1)
        window = {"pid": foot.pid, "owner": "org.example.Meet", "title": title}
        event, _ = helper.wait_for(lambda e: e["type"] == "clients" and window in e["windows"], timeout=15)
        self.assertEqual([c["ppid"] for c in event["clients"]], [foot.pid], event)
        self.assertTrue(event["windowTitles"])
        self.assertIn("[Sonarel] windows: GNOME Shell extension", helper.err_lines)

    def test_a_title_change_is_in_the_next_report(self):
        helper = self.monitor()
        app = self.app("--window", "Before", "org.example.Meet")
        window = {"pid": app.pid, "owner": "org.example.Meet", "title": "Before"}
        helper.wait_for(lambda e: e["type"] == "clients" and window in e["windows"], timeout=15)

        app.command("title 0 After")
        changed = time.time() * 1000
        # A report without the shell's windows is one whose listing the shell
        # did not answer within 250 ms (a busy shell on a loaded machine).
        after = dict(window, title="After")
        event, before = helper.wait_for(lambda e: e["type"] == "clients" and after in e["windows"], timeout=5)
        # The sweep of the first report made after the change may have begun before it.
        self.assertLessEqual(len([e for e in before if e["t"] > changed and window in e["windows"]]), 1, before)
        self.assertNotIn(window, event["windows"])

    def test_the_shell_killed_and_started_again_is_picked_up(self):
        helper = self.monitor()
        first = self.app("--window", "Native call", "org.example.Meet")
        window = {"pid": first.pid, "owner": "org.example.Meet", "title": "Native call"}
        helper.wait_for(lambda e: e["type"] == "clients" and window in e["windows"], timeout=15)

        self.shell.kill()
        helper.wait_for(lambda e: e["type"] == "clients" and window not in e["windows"], timeout=15)
        self.assertIsNone(helper.proc.poll())

        self.shell.start()
        second = self.app("--window", "Native call again", "org.example.Meet")
        again = {"pid": second.pid, "owner": "org.example.Meet", "title": "Native call again"}
        helper.wait_for(lambda e: e["type"] == "clients" and again in e["windows"], timeout=30)
        # What the helper said since may flap with a busy shell's missed listings.
        said = [line for line in helper.err_lines if line.startswith("[Sonarel] windows: ")]
        self.assertEqual(said[0], "[Sonarel] windows: GNOME Shell extension")


class XWaylandAndNativeWindows(GnomeSession):
    xwayland = True

    def test_each_window_of_a_process_with_both_kinds_comes_once(self):
        # The shell starts XWayland for the first X client; the helper comes after.
        app = self.app("--window", "Native call", "org.example.Meet", "--x-window", "X call", "XCall")
        helper = self.monitor()
        native = {"pid": app.pid, "owner": "org.example.Meet", "title": "Native call"}
        x = {"pid": app.pid, "owner": "XCall", "title": "X call"}
        # The shell lists the X window too: it comes once, as the X server has it.
        helper.wait_for(lambda e: e["type"] == "clients" and native in e["windows"] and x in e["windows"], timeout=15)
        wait_until(lambda: "[Sonarel] windows: X11 + GNOME Shell extension" in helper.err_lines,
                   what="both sources answering")
        event, _ = helper.wait_for(lambda e: e["type"] == "clients" and native in e["windows"], timeout=15)
        mine = [w for w in event["windows"] if w["pid"] == app.pid]
        self.assertCountEqual(mine, [native, x])


class WithoutTheExtension(GnomeSession):
    extension = False

    def test_the_diagnostic_names_the_extension_and_the_readme(self):
        app = self.app("--window", "Native call", "org.example.Meet")
        event, _ = self.once()
        self.assertNotIn("Native call", [w["title"] for w in event["windows"]])
        self.assert_says_windows("[Sonarel] windows: none; GNOME Shell runs without the Sonarel extension "
                                 "windows@sonarel.org (README: \"Windows on GNOME and KDE Plasma\")")
        del app


if __name__ == "__main__":
    unittest.main()
