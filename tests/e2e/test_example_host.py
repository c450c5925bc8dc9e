"""examples/call_host.py, the minimal host, against the built helper and
private PulseAudio and Xvfb servers, without a window manager and under
openbox: a real call with a window starts and ends, the helper is killed
during a call, and a helper that cannot run."""
import os
import re
import subprocess
import sys
import unittest

import sound_servers as servers
from call_desktop import CallDesktop
from helper_process import SONAREL_BIN
from x_servers import LineReader

servers.become_subreaper()

HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "call_host.py")
TITLE = "Weekly sync \u2014 Meeting"


class ExampleHost(CallDesktop, unittest.TestCase):
    def setUp(self):
        self.addCleanup(servers.reap_orphans)

    def start_host(self, *args, helper=None):
        host = subprocess.Popen([sys.executable, HOST, "--helper", helper or os.path.abspath(SONAREL_BIN), *args],
                                env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.addCleanup(self.stop_host, host)
        return host, LineReader(host.stdout, "call_host"), LineReader(host.stderr, "call_host stderr")

    @staticmethod
    def stop_host(host):
        servers.stop_process(host)
        host.stdout.close()
        host.stderr.close()

    @staticmethod
    def note_matching(reader, pattern, timeout=15):
        """The first of the host's notes that matches; the helper's diagnostics in between are passed over."""
        while True:
            match = re.fullmatch(pattern, reader.read_line(timeout=timeout))
            if match:
                return match

    def start_call(self, *windows_before, windows_after=()):
        """A window titled like a meeting whose process records the microphone as its child."""
        app, _ = self.start_call_app([*windows_before, "--window", "--net-name", TITLE, "--class", "meet", "MeetApp",
                                      *windows_after],
                                     self.sound.capture_argv(app_id="org.example.Meet"))
        return app

    def test_sees_a_call_start_and_end(self):
        _, out, err = self.start_host()
        self.note_matching(err, r"call_host: helper \d+ ready: 0 capturing")
        app = self.start_call()
        self.assertEqual(out.read_line(), f"call started: org.example.Meet \u2014 {TITLE}")
        self.stop_app(app)
        self.assertEqual(out.read_line(), "call ended")

    def test_names_the_window_a_user_sees(self):
        # As a Qt application's windows without a window manager: its selection
        # owner and an InputOnly window before the main window, a 1x1 group
        # leader after it; only the main window was ever shown.
        _, out, err = self.start_host()
        self.note_matching(err, r"call_host: helper \d+ ready: 0 capturing")
        self.start_call("--window", "--net-name", "Qt Selection Owner for MeetApp", "--unmapped",
                        "--window", "--net-name", "Qt input", "--input-only",
                        windows_after=("--window", "--net-name", "MeetApp", "--size", "1x1", "--unmapped"))
        self.assertEqual(out.read_line(), f"call started: org.example.Meet \u2014 {TITLE}")

    def test_a_killed_helper_is_restarted_and_the_call_goes_on(self):
        _, out, err = self.start_host("--retry-delay", "0.1")
        first = int(self.note_matching(err, r"call_host: helper (\d+) started").group(1))
        app = self.start_call()
        self.assertEqual(out.read_line(), f"call started: org.example.Meet \u2014 {TITLE}")
        os.kill(first, 9)
        self.note_matching(err, rf"call_host: helper {first} ended with status -9")
        second = int(self.note_matching(err, r"call_host: helper (\d+) started").group(1))
        self.assertNotEqual(second, first)
        # The new helper finds the call still on: no second start.
        self.note_matching(err, rf"call_host: helper {second} ready: 1 capturing")
        self.stop_app(app)
        self.assertEqual(out.read_line(), "call ended")

    def test_gives_up_on_a_helper_that_keeps_ending(self):
        for helper in ("/bin/true", "/nonexistent/sonarel"):
            with self.subTest(helper):
                host, _, err = self.start_host("--retry-delay", "0.05", "--max-failures", "3", helper=helper)
                self.note_matching(err, r"call_host: giving up after 3 helpers in a row ended early")
                self.assertEqual(host.wait(timeout=10), 1)


class ExampleHostUnderOpenbox(ExampleHost):
    """The same host on a desktop whose manager lists only what it manages."""
    with_window_manager = True


if __name__ == "__main__":
    unittest.main()
