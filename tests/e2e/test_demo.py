"""scripts/demo against the built helper: it shows the simulated call with its
window title and its end, and leaves no process behind, whether it runs to
its end or is stopped by Ctrl-C half-way."""
import os
import signal
import subprocess
import time
import unittest

import sanitizers
import sound_servers as servers
from helper_process import SONAREL_BIN
from x_servers import LineReader

servers.become_subreaper()

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "demo")
TITLE = "Weekly sync \u2014 Meeting"


class Demo(unittest.TestCase):
    def start_demo(self, *extra):
        # A session of its own, as a terminal gives it: Ctrl-C reaches its whole group.
        demo = subprocess.Popen([DEMO, "--helper", os.path.abspath(SONAREL_BIN), "--hold", "2", *extra],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                start_new_session=True)
        self.addCleanup(demo.stdout.close)
        return demo, LineReader(demo.stdout, "demo")

    @staticmethod
    def read_until(reader, text, timeout=30):
        seen = []
        deadline = time.monotonic() + timeout
        while True:
            line = reader.read_line(timeout=max(deadline - time.monotonic(), 0.1))
            seen.append(line)
            if text in line:
                return seen

    def assert_nothing_left(self, demo):
        left = servers.living_children()
        for pid in left:  # so that a failure leaves no stray server either
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        self.assertEqual(left, set(), "processes the demo left behind")
        try:
            os.killpg(demo.pid, 0)
        except ProcessLookupError:
            return
        self.fail("a process of the demo's group is still running")

    def test_shows_the_call_with_its_title_and_its_end(self):
        demo, reader = self.start_demo()
        seen = self.read_until(reader, "demo: stopped everything it started", timeout=60)
        self.assertEqual(demo.wait(timeout=10), 0, "\n".join(seen))
        text = "\n".join(seen)
        self.assertIn("clients  #1 nobody is capturing audio input (initial)", text)
        self.assertIn("capturing: org.example.Meeting (pid", text)
        self.assertIn(f"in \u201c{TITLE}\u201d (device-running-changed)", text)
        self.assertIn("no input device is running (device-running-changed)", text)
        self.assertIn(f"demo: the helper saw the call in \u201c{TITLE}\u201d and its end", text)
        self.assert_nothing_left(demo)

    def test_under_sway_shows_the_call_in_its_native_wayland_window(self):
        demo, reader = self.start_demo("--sway")
        seen = self.read_until(reader, "demo: stopped everything it started", timeout=60)
        self.assertEqual(demo.wait(timeout=10), 0, "\n".join(seen))
        text = "\n".join(seen)
        self.assertIn("stderr   [Sonarel] windows: sway IPC", text)
        self.assertIn(f"in \u201c{TITLE}\u201d", text)
        self.assertIn(f"demo: the helper saw the call in \u201c{TITLE}\u201d and its end", text)
        self.assert_nothing_left(demo)

    @unittest.skipIf(sanitizers.SANITIZER, "the desktops run in the default build only")
    def test_under_gnome_and_kde_shows_the_call_in_its_native_wayland_window(self):
        for option, source in (("--gnome", "GNOME Shell extension"), ("--kde", "KWin script")):
            with self.subTest(option):
                demo, reader = self.start_demo(option)
                seen = self.read_until(reader, "demo: stopped everything it started", timeout=180)
                self.assertEqual(demo.wait(timeout=10), 0, "\n".join(seen))
                text = "\n".join(seen)
                self.assertIn(f"stderr   [Sonarel] windows: {source}", text)
                self.assertIn(f"demo: the helper saw the call in \u201c{TITLE}\u201d and its end", text)
                self.assert_nothing_left(demo)

    def test_ctrl_c_during_the_call_stops_everything(self):
        demo, reader = self.start_demo()
        seen = self.read_until(reader, "capturing: org.example.Meeting")
        os.killpg(demo.pid, signal.SIGINT)
        seen += self.read_until(reader, "demo: stopped everything it started")
        self.assertEqual(demo.wait(timeout=10), 130, "\n".join(seen))
        self.assert_nothing_left(demo)


if __name__ == "__main__":
    unittest.main()
