"""A helper started before its desktop, as at login: GNOME Shell or KWin
comes up on the session bus after the helper has listed and found no one
owning the desktop's name. The call's window is in the helper's reports
within a second of the desktop having mapped it (the window client says so
once the compositor has answered after mapping: the test's own means, not
the helper's pieces in the desktop)."""
import time
import unittest

from desktop_sessions import DesktopCase, GnomeShell, KWin, WindowApp
from test_windows_gnome import extension_build
from x_servers import become_subreaper

TITLE = "Weekly sync \u2014 started late"
# From the desktop mapping the window to the helper's first report with it.
PICKED_UP_WITHIN_MS = 1000


def setUpModule():
    become_subreaper()


def is_clients(event):
    return event["type"] == "clients"


class DesktopAfterTheHelper(DesktopCase):
    def test_the_call_window_is_reported_within_a_second_of_the_desktop_mapping_it(self):
        # The session's bus stays, with no desktop on it.
        self.desktop.kill()
        helper = self.monitor()
        helper.wait_for(is_clients, timeout=15)  # listed: no one owns the desktop's name

        self.desktop.start()
        before = len(self.sound.running_source_outputs())
        app = WindowApp(self.desktop, ["--window", TITLE, "org.example.Meet", "--", *self.capture()])
        mapped_ms = time.time() * 1000
        self.addCleanup(app.stop)
        self.sound.wait_source_outputs(before + 1)

        window = {"pid": app.pid, "owner": "org.example.Meet", "title": TITLE}
        event, _ = helper.wait_for(lambda e: is_clients(e) and window in e["windows"], timeout=15)
        self.assertLessEqual(event["t"] - mapped_ms, PICKED_UP_WITHIN_MS, helper.err_lines)


class KWinAfterTheHelper(DesktopAfterTheHelper, unittest.TestCase):
    def start_desktop(self):
        return KWin()


class GnomeShellAfterTheHelper(DesktopAfterTheHelper, unittest.TestCase):
    def start_desktop(self):
        return GnomeShell(extension_build())


if __name__ == "__main__":
    unittest.main()
