"""What the helper writes on standard error on a real desktop: the banner
first (after the command line's own lines), nothing more in one-shot mode,
and when monitoring, which window sources answered and whether the sound
server is there, said after the banner and again on each change. Every line
is one of the helper's own, with its prefix.

Runs under Xvfb and under a headless sway, with and without a sound server.
"""
import os
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

import sanitizers
import sound_servers as servers
from helper_process import SONAREL_BIN, Helper, check_no_sanitizer_report
from wayland_servers import NobodySession, Sway
from x_servers import Xvfb, become_subreaper, wait_until

BANNER = "[Sonarel] Sonarel helper v1 starting (Vantor call detection); processObjects="
PREFIX = "[Sonarel] "


def setUpModule():
    become_subreaper()


def bare_environment(runtime_dir, **extra):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": runtime_dir, "XDG_RUNTIME_DIR": runtime_dir,
           **sanitizers.environment()}
    env.update(extra)
    return env


def answering_xvfb():
    """An Xvfb that has answered a client, so the helper's first listing
    meets a server that is up."""
    x = Xvfb()
    try:
        wait_until(lambda: subprocess.run(["xdpyinfo"], env=x.env(), stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL, timeout=10).returncode == 0,
                   what="Xvfb answering")
    except BaseException:
        x.stop()
        raise
    return x


def run_once_stderr(env, args=()):
    done = subprocess.run([SONAREL_BIN, *args, "--once"], capture_output=True, env=env, timeout=30,
                          stdin=subprocess.DEVNULL)
    lines = done.stderr.decode("utf-8").split("\n")
    assert lines[-1] == "", done.stderr
    check_no_sanitizer_report(lines[:-1])
    return done.returncode, lines[:-1]


class DesktopCase(unittest.TestCase):
    def setUp(self):
        self.runtime = tempfile.TemporaryDirectory()
        self.addCleanup(self.runtime.cleanup)
        os.chmod(self.runtime.name, 0o700)
        self.addCleanup(servers.reap_orphans)

    def helper(self, env, *args):
        helper = Helper(["--self-pid", str(os.getpid()), *args], env=env)
        self.addCleanup(helper.stop)
        return helper

    # Windows are listed for each report; with nothing else happening, that is
    # the first report and a heartbeat every 10 s.
    def wait_err_line(self, helper, wanted, after=0, timeout=25):
        """Index of the first stderr line from `after` on that equals `wanted`."""
        def found():
            for i, line in enumerate(helper.err_lines[after:], start=after):
                if line == wanted:
                    return i + 1
            return None
        try:
            return wait_until(found, timeout=timeout, what=repr(wanted)) - 1
        except TimeoutError:
            self.fail(f"no {wanted!r} on standard error: {helper.err_lines}")

    def assert_one_shot_writes_only_its_own_lines(self, env):
        status, err = run_once_stderr(env, ["--bogus"])
        self.assertEqual(status, 0, err)
        self.assertEqual(len(err), 2, err)
        self.assertEqual(err[0], "[Sonarel] ignoring unknown argument --bogus")
        self.assertTrue(err[1].startswith(BANNER), err)

    def assert_banner_first_then(self, helper, wanted):
        at = self.wait_err_line(helper, wanted)
        self.assertTrue(helper.err_lines[0].startswith(BANNER), helper.err_lines)
        self.assertGreater(at, 0)
        return at


class OnXvfb(DesktopCase):
    def setUp(self):
        super().setUp()
        self.x = answering_xvfb()
        self.addCleanup(self.x.stop)
        self.env = bare_environment(self.runtime.name, DISPLAY=self.x.display)

    def test_one_shot_writes_the_unknown_argument_and_the_banner_only(self):
        self.assert_one_shot_writes_only_its_own_lines(self.env)

    def test_monitoring_says_which_sources_answered_after_the_banner_and_on_each_change(self):
        helper = self.helper(self.env)
        at = self.assert_banner_first_then(helper, "[Sonarel] windows: X11 only")
        self.x.kill()
        gone = self.wait_err_line(helper, "[Sonarel] windows: none", after=at)
        self.x.start()
        self.wait_err_line(helper, "[Sonarel] windows: X11 only", after=gone)
        self.assertTrue(all(line.startswith(PREFIX) for line in helper.err_lines), helper.err_lines)


class WithSoundServer(DesktopCase):
    def setUp(self):
        super().setUp()
        self.sound = servers.PulseAudioServer()
        self.addCleanup(self.sound.stop)
        self.x = answering_xvfb()
        self.addCleanup(self.x.stop)
        self.env = dict(self.sound.env, DISPLAY=self.x.display, **sanitizers.environment())

    def test_one_shot_with_a_server_there_writes_nothing_of_it(self):
        self.sound.start()
        self.assert_one_shot_writes_only_its_own_lines(self.env)

    def test_a_server_that_comes_after_the_banner_is_said_once_connected(self):
        helper = self.helper(self.env)
        wait_until(lambda: helper.err_lines, what="banner")
        self.assertTrue(helper.err_lines[0].startswith(BANNER), helper.err_lines)
        self.sound.start()
        connected = wait_until(
            lambda: [line for line in helper.err_lines if line.startswith("[Sonarel] sound server connected (")],
            timeout=25, what="sound server connected")
        self.assertEqual(len(connected), 1, helper.err_lines)


class OnSway(DesktopCase):
    def setUp(self):
        super().setUp()
        self.session = NobodySession()
        self.addCleanup(self.session.remove)
        self.sway = Sway(self.session)
        self.addCleanup(self.sway.stop)
        self.env = self.sway.helper_env(bare_environment(self.runtime.name))

    def test_one_shot_writes_the_unknown_argument_and_the_banner_only(self):
        self.assert_one_shot_writes_only_its_own_lines(self.env)

    def test_monitoring_says_which_sources_answered_after_the_banner_and_on_each_change(self):
        helper = self.helper(self.env)
        at = self.assert_banner_first_then(helper, "[Sonarel] windows: sway IPC")
        self.sway.kill()
        self.wait_err_line(helper, "[Sonarel] windows: none", after=at)
        self.assertTrue(all(line.startswith(PREFIX) for line in helper.err_lines), helper.err_lines)


class CompositorSendingAnError:
    """A Wayland socket whose "compositor" answers every client with a
    wl_display.error event carrying `text`, as a compositor does when it
    rejects a request."""

    def __init__(self, path, text):
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(16)
        self.listener.settimeout(0.2)
        data = text.encode("utf-8") + b"\0"
        data += b"\0" * (-len(data) % 4)
        size = 8 + 8 + 4 + len(data)
        self.event = struct.pack("=IIIII", 1, size << 16 | 0, 1, 3, len(text.encode("utf-8")) + 1) + data
        self.stopping = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stopping:
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            with connection:
                try:
                    connection.sendall(self.event)
                    time.sleep(0.05)
                except OSError:
                    pass

    def stop(self):
        self.stopping = True
        self.thread.join(timeout=5)
        self.listener.close()


class LibraryMessages(DesktopCase):
    FORGED = "request refused\n[Other] forged \x1b[31mred"

    def setUp(self):
        super().setUp()
        path = os.path.join(self.runtime.name, "wayland-test")
        self.compositor = CompositorSendingAnError(path, self.FORGED)
        self.addCleanup(self.compositor.stop)
        self.env = bare_environment(self.runtime.name, WAYLAND_DISPLAY="wayland-test")

    def test_libwaylands_message_is_one_prefixed_line_when_monitoring(self):
        helper = self.helper(self.env)
        self.wait_err_line(
            helper, "[Sonarel] libwayland: wl_display@1: error 3: request refused\\n[Other] forged \\x1b[31mred")
        self.assertTrue(helper.err_lines[0].startswith(BANNER), helper.err_lines)
        self.assertTrue(all(line.startswith(PREFIX) for line in helper.err_lines), helper.err_lines)

    def test_one_shot_writes_none_of_them(self):
        self.assert_one_shot_writes_only_its_own_lines(self.env)


if __name__ == "__main__":
    unittest.main()
