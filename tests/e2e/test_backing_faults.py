"""The helper while its backings fail under it: the sound server and the X
server killed and started again, the X server frozen (SIGSTOP) during a
call, and the reader of its output gone. Real servers, real captures, the
real binary."""
import json
import os
import signal
import subprocess
import time
import unittest

import sound_servers as servers
import x_servers
from helper_process import SONAREL_BIN, Helper, tool

servers.become_subreaper()


def is_clients(event):
    return event["type"] == "clients"


def lists(pid):
    return lambda event: is_clients(event) and any(c["pid"] == pid for c in event["clients"])


def count(lines, text):
    return sum(1 for line in lines if text in line)


def wait_until_said(helper, text, times):
    """A diagnostic written before an event is read from another pipe: waits
    (bounded) until it has been read `times` times, so that the count checked
    next is the helper's and not the reader's."""
    try:
        x_servers.wait_until(lambda: count(helper.err_lines, text) >= times, timeout=5)
    except TimeoutError:
        pass


class BackingFaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = servers.PulseAudioServer().start()
        cls.xvfb = x_servers.Xvfb()
        cls.env = dict(cls.server.env, DISPLAY=cls.xvfb.display)

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.stop()
        cls.server.stop()
        servers.reap_orphans()

    def setUp(self):
        self.server.ensure_running()
        if self.xvfb.proc.poll() is not None:
            self.xvfb.start()
        self.host = subprocess.Popen(["sleep", "600"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(servers.reap_orphans)
        self.addCleanup(servers.stop_process, self.host)
        self.addCleanup(self.server.stop_clients)

    def helper(self):
        helper = Helper(["--self-pid", str(self.host.pid)], env=self.env)
        self.addCleanup(helper.stop)
        helper.wait_for(is_clients)
        return helper

    def capture(self, app_id):
        return self.server.start_client(self.server.capture_argv(app_id))

    def call_window(self, title, app_id):
        """A window whose client records as its child; the child's pid."""
        proc = subprocess.Popen([tool("x_window_client"), "--window", "--net-name", title, "--",
                                 *self.server.capture_argv(app_id)], env=self.env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE)
        child = json.loads(x_servers.LineReader(proc.stdout, "x_window_client").read_line())["child"]

        def end():
            try:
                os.kill(child, signal.SIGTERM)
            except ProcessLookupError:
                pass
            proc.stdin.close()
            servers.stop_process(proc)
            proc.stdout.close()

        self.addCleanup(end)
        return child

    def test_sound_server_lost_and_back_said_once_per_change(self):
        helper = self.helper()
        for round_number in range(2):
            helper.wait_for(lists(self.capture(f"org.example.Before{round_number}").pid))
            self.server.kill_servers()
            self.server.stop_clients()
            helper.wait_for(lambda e: is_clients(e) and e["clients"] == [])
            # Ticks go on while the server is away; none of them says it again.
            time.sleep(1.5)
            self.server.start()
            helper.wait_for(lists(self.capture(f"org.example.After{round_number}").pid))
            wait_until_said(helper, "[Sonarel] sound server back", round_number + 1)
            self.assertEqual(count(helper.err_lines, "[Sonarel] sound server lost"), round_number + 1,
                             helper.err_lines)
            self.assertEqual(count(helper.err_lines, "[Sonarel] sound server back"), round_number + 1,
                             helper.err_lines)
            self.server.stop_clients()

    def test_x_display_unreachable_and_back_said_once_per_change(self):
        helper = self.helper()
        display = f"[Sonarel] X display {self.xvfb.display}"
        self.call_window("Before the restart", "org.example.Before")
        helper.wait_for(lambda e: is_clients(e) and e["windowTitles"] and e["windows"])
        self.xvfb.kill()
        helper.wait_for(lambda e: is_clients(e) and not e["windowTitles"])
        time.sleep(1.5)  # reports every 500 ms meanwhile
        self.xvfb.start()
        self.call_window("After the restart", "org.example.After")
        helper.wait_for(
            lambda e: is_clients(e) and any(w["title"] == "After the restart" for w in e["windows"]))
        wait_until_said(helper, display + " back", 1)
        self.assertEqual(count(helper.err_lines, display + " unreachable"), 1, helper.err_lines)
        self.assertEqual(count(helper.err_lines, display + " back"), 1, helper.err_lines)

    # The X server stopped during a call: the capture that ends and the one
    # that starts meanwhile are reported at once, reports keep coming without
    # titles, and the first report after the thaw is the true set.
    def test_frozen_x_server_never_holds_back_device_edges_or_reports(self):
        helper = self.helper()
        first = self.call_window("Frozen call", "org.example.Frozen")
        helper.wait_for(lambda e: lists(first)(e) and e["windows"])
        os.kill(self.xvfb.proc.pid, signal.SIGSTOP)
        try:
            time.sleep(0.8)
            os.kill(first, signal.SIGTERM)
            off, _ = helper.wait_for(lambda e: e["type"] == "device" and not e["running"], timeout=3)
            second = self.capture("org.example.DuringFreeze")
            on, _ = helper.wait_for(lambda e: e["type"] == "device" and e["running"], timeout=3)
            during, _ = helper.wait_for(lists(second.pid), timeout=3)
            self.assertFalse(during["windowTitles"])
            helper.wait_for(lambda e: lists(second.pid)(e) and e["reason"] == "poll", timeout=3)
        finally:
            os.kill(self.xvfb.proc.pid, signal.SIGCONT)
        after, _ = helper.wait_for(is_clients, timeout=3)
        self.assertEqual([c["pid"] for c in after["clients"]], [second.pid])
        self.assertTrue(after["deviceRunning"])
        helper.wait_for(lambda e: is_clients(e) and e["windowTitles"], timeout=5)
        wait_until_said(helper, "unreachable (no answer within 250 ms)", 1)
        self.assertEqual(count(helper.err_lines, "unreachable (no answer within 250 ms)"), 1, helper.err_lines)

    # The X server answers only after the start-up probe's deadline: the
    # one-shot snapshot still waits for it, up to a deadline of its own.
    def test_one_shot_after_a_missed_probe_deadline_still_gets_the_windows(self):
        self.call_window("Late call", "org.example.Late")
        os.kill(self.xvfb.proc.pid, signal.SIGSTOP)
        try:
            once = subprocess.Popen([SONAREL_BIN, "--once", "--self-pid", str(self.host.pid)], env=self.env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(0.4)
        finally:
            os.kill(self.xvfb.proc.pid, signal.SIGCONT)
        out, err = once.communicate(timeout=20)
        self.assertEqual(once.returncode, 0, err)
        snapshot = json.loads(out.decode().splitlines()[1])
        self.assertTrue(snapshot["windowTitles"], err)
        self.assertIn("Late call", [w["title"] for w in snapshot["windows"]])

    def test_gone_reader_ends_the_helper_at_its_next_write(self):
        for ignored in (False, True):
            with self.subTest(sigpipe="ignored" if ignored else "default"):
                helper = subprocess.Popen(
                    [SONAREL_BIN, "--self-pid", str(self.host.pid)], stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env,
                    preexec_fn=(lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if ignored else None)
                self.addCleanup(servers.stop_process, helper)
                for _ in range(2):  # the greeting and the first report
                    helper.stdout.readline()
                helper.stdout.close()
                time.sleep(0.5)
                self.assertIsNone(helper.poll())  # nothing written yet: still there
                self.capture("org.example.NextWrite")
                self.assertEqual(helper.wait(timeout=10), -signal.SIGPIPE)
                self.server.stop_clients()


if __name__ == "__main__":
    unittest.main()
