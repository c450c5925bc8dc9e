"""The built helper's start: greeting, banner, unknown arguments, parent watch.

The helper runs with no sound or X server reachable (an empty runtime
directory, no DISPLAY), so these tests see only what startup itself does.
"""
import ctypes
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import sanitizers
from helper_process import SONAREL_BIN

HELLO = re.compile(
    rb'\{"processObjects":(true|false),"selfPid":(-?\d+),"startedAt":(\d+),'
    rb'"type":"hello","version":1,"windowTitles":(true|false)\}\n')
BANNER = "[Sonarel] Sonarel helper v1 starting (Vantor call detection); processObjects="
# The longest single argument Linux passes to a program (MAX_ARG_STRLEN less
# the terminating zero).
LONGEST_ARGUMENT = 32 * 4096 - 1


def bare_environment(runtime_dir):
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": runtime_dir,
            "XDG_RUNTIME_DIR": runtime_dir, **sanitizers.environment()}


def become_subreaper():
    """Orphans of our children come to us, so we can reap them and see how they ended."""
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_CHILD_SUBREAPER = 36
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def banner_for(hello, self_pid, self_bundle):
    flag = lambda b: "true" if b else "false"
    return (f"{BANNER}{flag(hello['processObjects'])} windowTitles={flag(hello['windowTitles'])}"
            f" selfPid={self_pid} selfBundle={self_bundle}")


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.runtime = tempfile.TemporaryDirectory()
        os.chmod(self.runtime.name, 0o700)
        self.env = bare_environment(self.runtime.name)

    def tearDown(self):
        self.runtime.cleanup()

    def run_helper(self, args, timeout=30):
        return subprocess.run([SONAREL_BIN, *args], capture_output=True, env=self.env, timeout=timeout,
                              stdin=subprocess.DEVNULL)

    def assert_only_json_lines(self, stdout):
        self.assertTrue(stdout.endswith(b"\n"), stdout[-200:])
        for line in stdout.split(b"\n")[:-1]:
            self.assertIsInstance(json.loads(line.decode("utf-8")), dict)

    def test_hello_is_the_first_line_byte_for_byte_then_the_banner(self):
        before_ms = int(time.time() * 1000)
        done = self.run_helper(["--once", "--self-pid", "501", "--self-bundle", "com.example.Host"])
        after_ms = int(time.time() * 1000) + 1
        self.assertEqual(done.returncode, 0, done.stderr)

        match = HELLO.match(done.stdout)
        self.assertIsNotNone(match, done.stdout[:300])
        self.assert_only_json_lines(done.stdout)
        hello = json.loads(done.stdout.split(b"\n")[0])
        self.assertEqual(list(hello), ["processObjects", "selfPid", "startedAt", "type", "version",
                                       "windowTitles"])
        self.assertEqual(hello["selfPid"], 501)
        self.assertTrue(before_ms <= hello["startedAt"] <= after_ms, (before_ms, hello, after_ms))

        err = done.stderr.decode("utf-8").splitlines()
        self.assertEqual(err[0], banner_for(hello, 501, "com.example.Host"))

    def test_one_diagnostic_per_unknown_argument_and_nothing_else(self):
        unknown = [b"-h", b"", b"--fast-ms=300", b"--", b"\xff\xfeabc", b"caf\xe9 \xc3\xa9",
                   b"/path/with spaces"]
        # About 1 MiB of arguments in all, each as long as Linux allows.
        unknown += [bytes([ord("a") + i]) * LONGEST_ARGUMENT for i in range(8)]
        args = []
        for i, arg in enumerate(unknown):
            args.append(arg)
            if i == 2:
                args += [b"--self-pid", b"\xff"]  # a value that does not parse: consumed silently
        args.append(b"--once")
        done = self.run_helper(args)

        self.assertEqual(done.returncode, 0, done.stderr[:500])
        self.assertIsNotNone(HELLO.match(done.stdout), done.stdout[:300])
        self.assert_only_json_lines(done.stdout)
        err = done.stderr.decode("utf-8").split("\n")
        self.assertEqual(err[-1], "")
        expected = ["[Sonarel] ignoring unknown argument " + arg.decode("utf-8", errors="replace")
                    for arg in unknown]
        self.assertEqual(len(err[:-2]), len(expected))
        for seen, wanted in zip(err[:-2], expected):
            self.assertEqual(seen, wanted)
        self.assertTrue(err[-2].startswith(BANNER), err[-2][:200])

    def test_an_argument_with_control_characters_stays_on_one_prefixed_line(self):
        # (argument, how its diagnostic shows it)
        cases = [
            (b"--x\n[Other] forged", r"--x\n[Other] forged"),
            (b"--x\r[Sonarel] forged", r"--x\r[Sonarel] forged"),
            (b"\x1b[31m--red\x1b[0m", r"\x1b[31m--red\x1b[0m"),
            (b"--tab\there", r"--tab\there"),
            (b"--del\x7f", r"--del\x7f"),
            (b"--x\r\n\n", r"--x\r\n\n"),
            ("--title=Weekly sync \u2014 caf\u00e9".encode(), "--title=Weekly sync \u2014 caf\u00e9"),
        ]
        done = self.run_helper([arg for arg, _ in cases] + [b"--once"])

        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stderr.endswith(b"\n"), done.stderr)
        lines = done.stderr.decode("utf-8").split("\n")[:-1]
        self.assertEqual(lines[:-1], ["[Sonarel] ignoring unknown argument " + shown for _, shown in cases])
        self.assertTrue(lines[-1].startswith(BANNER), lines)
        for line in lines:
            self.assertNotIn("\r", line)
            self.assertNotIn("\x1b", line)

    def test_unknown_arguments_are_reported_before_the_sound_server_is_waited_for(self):
        # A sound server that takes the connection and never answers: the
        # backing waits for it, but only after the options are parsed.
        path = os.path.join(self.runtime.name, "silent-server")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(path)
        listener.listen(16)
        listener.settimeout(20)
        env = dict(self.env, PULSE_SERVER=f"unix:{path}")
        helper = subprocess.Popen([SONAREL_BIN, "--bogus", "--once"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        try:
            connection, _ = listener.accept()
            self.addCleanup(connection.close)
            # The helper wrote its diagnostic before it connected, so the
            # line is in the pipe by now.
            ready, _, _ = select.select([helper.stderr], [], [], 0)
            self.assertTrue(ready, "nothing on standard error when the sound server was reached")
            first = os.read(helper.stderr.fileno(), 65536)
            self.assertTrue(first.startswith(b"[Sonarel] ignoring unknown argument --bogus\n"), first)
            out, err = helper.communicate(timeout=30)
        finally:
            if helper.poll() is None:
                helper.kill()
                helper.communicate()
        self.assertEqual(helper.returncode, 0, first + err)
        self.assertIsNotNone(HELLO.match(out), out[:300])
        self.assertTrue((first + err).decode("utf-8").split("\n")[1].startswith(BANNER), first + err)

    def test_ends_with_status_zero_within_five_seconds_of_its_parent_dying(self):
        become_subreaper()
        out_read, out_write = os.pipe()
        err_read, err_write = os.pipe()
        # The intermediate parent starts the helper on our pipes, tells us its
        # pid and waits to be killed. --self-pid names some other process: the
        # watch follows the real parent, not the host it is told about.
        intermediate = subprocess.Popen(
            [sys.executable, "-c",
             "import subprocess, sys, time\n"
             "p = subprocess.Popen([sys.argv[1], '--self-pid', '1'], stdin=subprocess.DEVNULL,"
             " stdout=int(sys.argv[2]), stderr=int(sys.argv[3]))\n"
             "print(p.pid, flush=True)\n"
             "time.sleep(3600)\n",
             SONAREL_BIN, str(out_write), str(err_write)],
            stdout=subprocess.PIPE, pass_fds=(out_write, err_write), env=self.env)
        os.close(out_write)
        os.close(err_write)
        helper_pid = int(intermediate.stdout.readline())
        out_lines, err_lines = [], []
        readers = [threading.Thread(target=self.collect, args=(fd, sink), daemon=True)
                   for fd, sink in ((out_read, out_lines), (err_read, err_lines))]
        for reader in readers:
            reader.start()
        try:
            deadline = time.monotonic() + 10
            while not any(line.startswith(BANNER) for line in err_lines) and time.monotonic() < deadline:
                time.sleep(0.05)
            # The monitor may already have written its own lines after the banner.
            self.assertTrue(any(line.startswith(BANNER) for line in err_lines), err_lines)
            self.assertEqual(json.loads(out_lines[0])["type"], "hello")
            time.sleep(0.5)  # the watch reads its parent just after the banner
            os.kill(helper_pid, 0)  # still there (it is not our child yet)

            intermediate.kill()
            intermediate.wait()
            parent_died = time.monotonic()
            status = None
            while time.monotonic() - parent_died < 15:
                pid, status = os.waitpid(helper_pid, os.WNOHANG)
                if pid == helper_pid:
                    break
                status = None
                time.sleep(0.02)
            waited = time.monotonic() - parent_died
            self.assertIsNotNone(status, "helper still running 15 s after its parent died")
            self.assertTrue(os.WIFEXITED(status), f"ended by signal {os.WTERMSIG(status)}")
            self.assertEqual(os.WEXITSTATUS(status), 0)
            self.assertLess(waited, 6.5)
            for reader in readers:
                reader.join(timeout=5)
            self.assertEqual(err_lines[-1], "[Sonarel] parent exited; quitting")
            for line in out_lines:
                json.loads(line)
        finally:
            if intermediate.poll() is None:
                intermediate.kill()
                intermediate.wait()
            try:
                os.kill(helper_pid, signal.SIGKILL)
                os.waitpid(helper_pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass

    @staticmethod
    def collect(fd, sink):
        with os.fdopen(fd, "rb") as stream:
            for raw in stream:
                sink.append(raw.decode("utf-8").rstrip("\n"))


if __name__ == "__main__":
    unittest.main()
