"""A real call seen whole: a window-owning application on a private Xvfb runs
a real capture of a private PulseAudio microphone as its child, and the
helper reports the capture together with the application's window, once and
while monitoring, with no window manager and under openbox."""
import json
import subprocess
import tempfile
import unittest

import sound_servers as servers
from call_desktop import CallDesktop
from helper_process import Helper, run_once
from x_servers import LineReader, WindowProbe, wait_until

servers.become_subreaper()


class CallWindows(CallDesktop):
    def setUp(self):
        self.host = subprocess.Popen(["sleep", "600"])
        self.addCleanup(servers.reap_orphans)
        self.addCleanup(servers.stop_process, self.host)

    def start_meeting(self, title, *more_windows):
        """The application: one titled window (its _NET_WM_PID left out, so
        only the server's own record names its owner), any further windows
        given as x_window_client arguments, and a capture as its child.
        Returns (application pid, capture pid)."""
        app, report = self.start_call_app(
            ["--window", "--net-name", title, "--class", "meet", "MeetApp", "--pid", "none", *more_windows],
            self.sound.capture_argv(app_id="org.example.Meet"))
        return app.pid, report["child"]

    def wait_window_listed(self, pid, title, count=1):
        """A window manager takes a moment to manage new windows and list them."""
        probe = WindowProbe(self.env)
        try:
            def listed():
                own = [w for w in probe.list() if w.get("ownerPid") == pid]
                return len(own) >= count and any(w.get("name") == title for w in own)
            wait_until(listed, what=f"window {title!r} and {count - 1} more listed")
        finally:
            probe.stop()

    def assert_call(self, event, app_pid, capture_pid, title):
        clients = [c for c in event["clients"] if c["pid"] == capture_pid]
        self.assertEqual(len(clients), 1, event)
        self.assertEqual(clients[0]["ppid"], app_pid)
        self.assertEqual(clients[0]["bundle"], "org.example.Meet")
        self.assertTrue(clients[0]["exe"].endswith("parecord") or clients[0]["exe"].endswith("pacat"), clients[0])
        self.assertIn({"pid": app_pid, "owner": "MeetApp", "title": title}, event["windows"])
        self.assertTrue(event["windowTitles"])

    def test_once_reports_the_capture_and_its_parents_window(self):
        app_pid, capture_pid = self.start_meeting("Weekly sync \u2014 Meeting")
        self.wait_window_listed(app_pid, "Weekly sync \u2014 Meeting")
        events, _, status = run_once(["--self-pid", str(self.host.pid)], env=self.env)
        self.assertEqual(status, 0)
        self.assertEqual([e["type"] for e in events], ["hello", "clients"])
        self.assertTrue(events[0]["processObjects"])
        self.assertTrue(events[0]["windowTitles"])
        self.assert_call(events[1], app_pid, capture_pid, "Weekly sync \u2014 Meeting")

    def test_titles_and_owners_read_as_clients_write_them(self):
        long_title = "Réunion — équipe " * 5000  # about 100 KB of UTF-8
        with tempfile.NamedTemporaryFile(prefix="long-title-") as long_name:
            long_name.write(long_title.encode())
            long_name.flush()
            windows = [
                # WM_NAME of type STRING: UTF-8 where it is valid UTF-8, else Latin-1.
                "--window", "--wm-name", "STRING", "Réunion — équipe".encode().hex(), "--class", "m", "MeetApp",
                "--window", "--wm-name", "STRING", "Café ¿Qué?".encode("latin-1").hex(), "--class", "m", "MeetApp",
                "--window", "--wm-name", "STRING", f"@{long_name.name}", "--class", "m", "MeetApp",
                "--window", "--net-name", "Class in UTF-8", "--class", "m", "Équipe 📞",
                "--window", "--net-name", "Class cut in a pair", "--class", "m", "C" * 63 + "📞",
                "--window", "--property", "WM_CLASS", "STRING", b"m\0Caf\xe9\0".hex(), "--net-name",
                "Class in Latin-1",
                "--window", "--property", "_NET_WM_NAME", "UTF8_STRING", b"\xcc\x81 bad \xff".hex(),
                "--class", "m", "MeetApp",
                "--window", "--wm-name", "INTEGER", b"abcd".hex(), "--class", "m", "MeetApp",
            ]
            app_pid, capture_pid = self.start_meeting("Main", *windows)
        self.wait_window_listed(app_pid, "Main", count=9)
        events, _, status = run_once(["--self-pid", str(self.host.pid)], env=self.env)
        self.assertEqual(status, 0)
        self.assertEqual([e["type"] for e in events], ["hello", "clients"])
        self.assertTrue(any(c["pid"] == capture_pid for c in events[1]["clients"]))
        seen = [(w["owner"], w["title"]) for w in events[1]["windows"] if w["pid"] == app_pid]
        self.assertCountEqual(seen, [
            ("MeetApp", "Main"),
            ("MeetApp", "Réunion — équipe"),
            ("MeetApp", "Café ¿Qué?"),
            ("MeetApp", long_title[:256]),
            ("Équipe 📞", "Class in UTF-8"),
            ("C" * 63 + "\ufffd", "Class cut in a pair"),
            ("Café", "Class in Latin-1"),
            ("MeetApp", "\u0301 bad \ufffd"),
            # The INTEGER-typed name makes a window named, with an empty title: not reported.
        ])

    def test_monitoring_reports_the_call_when_it_starts(self):
        helper = Helper(["--self-pid", str(self.host.pid)], env=self.env)
        self.addCleanup(helper.stop)
        self.assertEqual(helper.next_event()["type"], "hello")
        helper.wait_for(lambda e: e["type"] == "clients" and e["reason"] == "initial")
        app_pid, capture_pid = self.start_meeting("Standup")
        first, _ = helper.wait_for(
            lambda e: e["type"] == "clients" and any(c["pid"] == capture_pid for c in e["clients"]))
        self.assertFalse(first["heartbeat"])
        # The snapshot made for the new client may already see its stream
        # before the device's own notification is handled (a slow build
        # shows it); "deviceRunning" is the last device edge, so it is true
        # from that edge on.
        if not first["deviceRunning"]:
            helper.wait_for(lambda e: e["type"] == "device" and e["running"])
            first, _ = helper.wait_for(
                lambda e: e["type"] == "clients" and any(c["pid"] == capture_pid for c in e["clients"]))
        self.assertTrue(first["deviceRunning"], first)
        # The capture can be seen before a window manager lists the new
        # window; the reports that follow while the call goes on show it.
        window = {"pid": app_pid, "owner": "MeetApp", "title": "Standup"}
        event = first
        if window not in first["windows"]:
            event, _ = helper.wait_for(lambda e: e["type"] == "clients" and window in e["windows"], timeout=10)
        self.assert_call(event, app_pid, capture_pid, "Standup")

    def test_monitoring_reports_windows_as_they_change_during_the_call(self):
        helper = Helper(["--self-pid", str(self.host.pid)], env=self.env)
        self.addCleanup(helper.stop)
        helper.wait_for(lambda e: e["type"] == "clients" and e["reason"] == "initial")
        app, report = self.start_call_app(["--window", "--net-name", "Standup", "--class", "meet", "MeetApp"],
                                          self.sound.capture_argv(app_id="org.example.Meet"))
        replies = LineReader(app.stdout, "x_window_client")

        def command(line):
            app.stdin.write((line + "\n").encode())
            app.stdin.flush()
            return json.loads(replies.read_line())["window"]

        def wait_titles(*titles):
            """A report of the call whose windows of the application are these (the reports
            go on every 500 ms while it captures)."""
            def shows(e):
                own = sorted(w["title"] for w in e.get("windows", []) if w["pid"] == app.pid)
                return e["type"] == "clients" and any(c["pid"] == report["child"] for c in e["clients"]) \
                    and own == sorted(titles)
            helper.wait_for(shows, timeout=10)

        [main] = report["windows"]
        wait_titles("Standup")
        notes = command("open Meeting notes")
        wait_titles("Standup", "Meeting notes")
        command(f"rename {main} Standup (recording)")
        wait_titles("Standup (recording)", "Meeting notes")
        command(f"unmap {notes}")
        wait_titles("Standup (recording)")
        command(f"map {notes}")
        wait_titles("Standup (recording)", "Meeting notes")
        command(f"destroy {notes}")
        wait_titles("Standup (recording)")


class CallWindowsWithoutWindowManager(CallWindows, unittest.TestCase):
    with_window_manager = False


class CallWindowsUnderOpenbox(CallWindows, unittest.TestCase):
    with_window_manager = True


if __name__ == "__main__":
    unittest.main()
