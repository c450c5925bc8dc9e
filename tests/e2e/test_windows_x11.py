"""The X11 window list against a real Xvfb, with and without a window manager."""
import os
import signal
import subprocess
import threading
import unittest

from helper_process import run_once, tool
from socket_relay import SocketRelay
from x_servers import Openbox, WindowClient, WindowProbe, Xvfb, become_subreaper, free_display, wait_until


def setUpModule():
    become_subreaper()


def by_name(entries):
    return {e["name"]: e for e in entries if e["name"] is not None}


class WindowListCases:
    """Cases that hold with any window manager or none; with `follow`, on the
    live copy a monitoring helper keeps."""

    with_wm = False
    follow = False

    def setUp(self):
        self.xvfb = Xvfb()
        self.addCleanup(self.xvfb.stop)
        if self.with_wm:
            self.wm = Openbox(self.xvfb)
            self.addCleanup(self.wm.stop)
        self.probe = WindowProbe(self.xvfb.env())
        self.addCleanup(self.probe.stop)
        if self.follow:
            self.probe.follow()

    def client(self, *args, lines=1):
        c = WindowClient(self.xvfb, args, expect_lines=lines)
        self.addCleanup(c.stop)
        return c

    def wait_listed(self, *names):
        """The list once every named window is in it (a manager maps windows in its own time)."""
        def listed():
            entries = self.probe.list()
            return entries if entries is not None and set(names) <= set(by_name(entries)) else None
        return wait_until(listed, what=f"windows {names} listed")

    def test_windows_of_a_process_and_of_its_parent(self):
        parent = self.client("--window", "--net-name", "Weekly sync - Meet", "--class", "meet", "Meet",
                             "--", tool("x_window_client"), "--window", "--net-name", "Recorder",
                             lines=2)
        child = parent.child
        self.wait_listed("Weekly sync - Meet", "Recorder")

        only_child = self.probe.sweep(child)
        self.assertEqual(only_child["windows"], [{"pid": child, "owner": "x_window_client", "title": "Recorder"}])
        self.assertTrue(only_child["titlesReadable"])

        both = self.probe.sweep(child, parent.pid)
        self.assertCountEqual(both["windows"], [
            {"pid": parent.pid, "owner": "Meet", "title": "Weekly sync - Meet"},
            {"pid": child, "owner": "x_window_client", "title": "Recorder"},
        ])

    def test_long_title_and_owner_are_clipped(self):
        title = "\U0001F600" + "t" * 299  # 301 UTF-16 units
        c = self.client("--window", "--net-name", title, "--class", "x", "C" * 70)
        self.wait_listed(title)
        [window] = self.probe.sweep(c.pid)["windows"]
        self.assertEqual(window["title"], title[:255])
        self.assertEqual(window["owner"], "C" * 64)

    def test_only_normal_windows_are_reported(self):
        c = self.client("--window", "--type", "DOCK", "--net-name", "Dock",
                        "--window", "--type", "MENU", "--net-name", "Menu",
                        "--window", "--type", "NOTIFICATION", "--net-name", "Notification",
                        "--window", "--type", "DESKTOP", "--net-name", "Desktop",
                        "--window", "--override-redirect", "--net-name", "Popup",
                        "--window", "--type", "DIALOG", "--net-name", "Dialog",
                        "--window", "--type", "UTILITY", "--net-name", "Utility",
                        "--window", "--type", "NORMAL", "--net-name", "Normal")
        entries = by_name(self.wait_listed("Normal", "Dialog", "Utility"))

        self.assertNotIn("Desktop", entries)
        for raised in ("Dock", "Menu", "Notification", "Popup"):
            if raised in entries:  # a manager lists only what it manages
                self.assertEqual(entries[raised]["layer"], 1, raised)
        for normal in ("Normal", "Dialog", "Utility"):
            self.assertEqual(entries[normal]["layer"], 0, normal)
        reported = [w["title"] for w in self.probe.sweep(c.pid)["windows"]]
        self.assertCountEqual(reported, ["Dialog", "Utility", "Normal"])

    def test_windows_nobody_can_see_are_not_listed(self):
        # As Mumble's: a toolkit's selection owner never mapped, then an
        # InputOnly window, the main window, and a 1x1 group leader never mapped.
        c = self.client("--window", "--net-name", "Qt Selection Owner for meet", "--unmapped",
                        "--window", "--net-name", "Input", "--input-only",
                        "--window", "--net-name", "Weekly sync", "--class", "meet", "Meet",
                        "--window", "--net-name", "Meet", "--size", "1x1", "--unmapped")
        self.wait_listed("Weekly sync")
        self.assertEqual([e["name"] for e in self.probe.list() if e["ownerPid"] == c.pid], ["Weekly sync"])
        self.assertEqual(self.probe.sweep(c.pid)["windows"],
                         [{"pid": c.pid, "owner": "Meet", "title": "Weekly sync"}])

    def test_windows_opened_retitled_and_closed_are_listed(self):
        c = self.client("--window", "--net-name", "First", "--class", "live", "Live")
        self.wait_listed("First")

        def wait_titles(*expected):
            def titles():
                return sorted(e["name"] for e in self.probe.list() or [] if e["ownerPid"] == c.pid)
            wait_until(lambda: titles() == sorted(expected), what=f"titles {expected}")

        second = c.command("open Second")
        wait_titles("First", "Second")
        c.command(f"rename {second} Second, renamed")
        wait_titles("First", "Second, renamed")
        c.command(f"unmap {second}")
        wait_titles("First")
        c.command(f"map {second}")
        wait_titles("First", "Second, renamed")
        c.command(f"destroy {second}")
        wait_titles("First")

    def test_owner_is_the_process_the_server_knows(self):
        c = self.client("--window", "--net-name", "No pid", "--pid", "none",
                        "--window", "--net-name", "False pid", "--pid", "1",
                        "--window", "--net-name", "Foreign false pid", "--pid", str(os.getpid()))
        entries = by_name(self.wait_listed("No pid", "False pid", "Foreign false pid"))
        for name in ("No pid", "False pid", "Foreign false pid"):
            self.assertEqual(entries[name]["ownerPid"], c.pid, name)
            # Without WM_CLASS the owner is the command name of the real owner.
            self.assertEqual(entries[name]["ownerName"], "x_window_client", name)
        self.assertEqual(len(self.probe.sweep(os.getpid(), 1)["windows"]), 0)

    def test_names_in_every_encoding(self):
        cases = [
            # (WM_NAME type, bytes, expected name)
            ("STRING", "Caf\xe9 \xbfQu\xe9?".encode("latin-1"), "Café ¿Qué?"),
            ("STRING", "Réunion — équipe".encode(), "Réunion — équipe"),  # UTF-8, as clients write it
            ("UTF8_STRING", "Réunion — équipe".encode(), "Réunion — équipe"),
            ("UTF8_STRING", b"\xcc\x81 lone mark, bad \xc3 byte", "\u0301 lone mark, bad \ufffd byte"),
            ("UTF8_STRING", b"bad \xff byte", "bad \ufffd byte"),
            ("COMPOUND_TEXT", b"Caf\xe9 \x1b%G\xe2\x80\x94 \xf0\x9f\x93\x9e\x1b%@ call", "Café — 📞 call"),
            ("COMPOUND_TEXT", b"\x1b-B\xb1\xb2 x", "\ufffd x"),
            ("STRING", b"", ""),
        ]
        args = []
        for i, (kind, raw, _) in enumerate(cases):
            args += ["--window", "--wm-name", kind, raw.hex(), "--class", "enc", f"case{i}"]
        args += ["--window", "--net-name", "", "--class", "enc", "empty-net-name",
                 "--window", "--net-name", "Net name wins", "--wm-name", "STRING", b"legacy".hex(),
                 "--class", "enc", "both",
                 "--window", "--wm-name", "INTEGER", b"abcd".hex(), "--class", "enc", "other-type",
                 "--window", "--property", "_NET_WM_NAME", "ATOM", b"wxyz".hex(), "--wm-name", "STRING",
                 b"Legacy".hex(), "--class", "enc", "other-type-net-name",
                 "--window", "--net-name", "Marker", "--class", "enc", "marker"]
        self.client(*args)
        self.wait_listed("Marker")
        entries = {e["ownerName"]: e for e in self.probe.list() if e["ownerName"]}
        for i, (kind, raw, expected) in enumerate(cases):
            with self.subTest(kind=kind, raw=raw):
                self.assertTrue(entries[f"case{i}"]["hasName"])
                self.assertEqual(entries[f"case{i}"]["name"], expected)
        self.assertEqual((entries["empty-net-name"]["hasName"], entries["empty-net-name"]["name"]), (True, ""))
        self.assertEqual(entries["both"]["name"], "Net name wins")
        # A name of any type names the window; its text is the first name that decodes.
        self.assertEqual((entries["other-type"]["hasName"], entries["other-type"]["name"]), (True, None))
        self.assertEqual(entries["other-type-net-name"]["name"], "Legacy")


def greeted_with_titles(env):
    """Whether a one-shot helper greets with titles readable. Its start-up
    listing waits 250 ms at most, which a sanitizer build on a loaded machine
    can miss: a greeting without titles is asked again, for a while."""
    def greeting():
        events, _, status = run_once(env=env)
        assert status == 0 and events[0]["type"] == "hello", (status, events)
        return events[0]["windowTitles"]
    return wait_until(greeting, timeout=20, what="a greeting with titles readable")


class WithoutWindowManager(WindowListCases, unittest.TestCase):
    with_wm = False

    def test_no_display_gives_no_list(self):
        no_display = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        for env in (no_display, dict(os.environ, DISPLAY=f":{free_display(500)}")):
            with self.subTest(display=env.get("DISPLAY")):
                probe = WindowProbe(env)
                self.assertIsNone(probe.list())
                self.assertEqual(probe.sweep(1), {"titlesReadable": False, "windows": []})
                self.assertEqual(probe.stop(), 0)

    def test_windows_come_back_after_the_server_restarts(self):
        self.client("--window", "--net-name", "Before")
        self.wait_listed("Before")

        self.xvfb.kill()
        self.assertIsNone(self.probe.list())  # the same list object, its connection now broken
        self.xvfb.start()
        c = self.client("--window", "--net-name", "After")
        entries = by_name(self.wait_listed("After"))
        self.assertNotIn("Before", entries)
        self.assertEqual(entries["After"]["ownerPid"], c.pid)
        self.assertIsNone(self.probe.proc.poll())

    def test_a_name_of_any_type_makes_titles_readable(self):
        self.client("--window", "--wm-name", "INTEGER", b"1234".hex())
        wait_until(lambda: any(e["hasName"] for e in self.probe.list() or []), what="the window listed")
        self.assertTrue(greeted_with_titles(self.xvfb.env()))

    def test_helper_greeting_says_whether_titles_are_readable(self):
        no_display = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        events, _, _ = run_once(env=no_display)
        if not events:
            self.skipTest("the helper does not greet yet")
        self.assertFalse(events[0]["windowTitles"])

        events, _, _ = run_once(env=self.xvfb.env())
        self.assertFalse(events[0]["windowTitles"], "no window carries a name yet")

        self.client("--window", "--net-name", "Titled")
        self.wait_listed("Titled")
        self.assertTrue(greeted_with_titles(self.xvfb.env()))


class UnderOpenbox(WindowListCases, unittest.TestCase):
    with_wm = True

    def test_client_windows_found_inside_frames_without_a_client_list(self):
        c = self.client("--window", "--net-name", "Framed", "--class", "f", "Framed")
        self.wait_listed("Framed")
        # Without the manager's check window its client list is not trusted,
        # so the windows must be found inside openbox's frames.
        subprocess.run(["xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"], env=self.xvfb.env(), check=True)
        framed = by_name(self.probe.list())["Framed"]
        self.assertEqual((framed["layer"], framed["ownerPid"], framed["ownerName"]), (0, c.pid, "Framed"))

    def test_minimized_windows_stay_listed(self):
        c = self.client("--window", "--net-name", "Minimized", "--minimized")
        [window] = c.windows
        wait_until(lambda: "Iconic" in subprocess.run(["xprop", "-id", str(window), "WM_STATE"], env=self.xvfb.env(),
                                                      capture_output=True, text=True).stdout,
                   what="the window minimized")
        self.assertEqual(by_name(self.probe.list())["Minimized"]["ownerPid"], c.pid)
        # Inside its frame too, when the client list is not trusted.
        subprocess.run(["xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"], env=self.xvfb.env(), check=True)
        self.assertEqual(by_name(self.probe.list())["Minimized"]["ownerPid"], c.pid)

    def test_stale_client_list_of_a_dead_manager_is_ignored(self):
        self.client("--window", "--net-name", "Old")
        self.wait_listed("Old")
        self.wm.proc.send_signal(signal.SIGKILL)
        self.wm.proc.wait(timeout=10)
        c = self.client("--window", "--net-name", "New")
        entries = by_name(self.wait_listed("Old", "New"))
        self.assertEqual(entries["New"]["ownerPid"], c.pid)


class FollowingWithoutWindowManager(WindowListCases, unittest.TestCase):
    follow = True
    test_windows_come_back_after_the_server_restarts = \
        WithoutWindowManager.test_windows_come_back_after_the_server_restarts


class FollowingUnderOpenbox(UnderOpenbox):
    follow = True


class CountingProxy:
    """An X display of its own in front of a server that counts the bytes its clients send."""

    def __init__(self, xvfb):
        self.sent = 0
        self.lock = threading.Lock()
        # An abstract socket leaves no file behind; a lock file as a server's
        # keeps other servers off the number while it is open.
        for number in range(free_display(700), 1000):
            self.lock_path = f"/tmp/.X{number}-lock"
            try:
                with open(self.lock_path, "x") as lock:
                    lock.write(f"{os.getpid():10d}\n")
            except FileExistsError:
                continue
            try:
                self.relay = SocketRelay(f"\0/tmp/.X11-unix/X{number}", f"/tmp/.X11-unix/X{xvfb.number}",
                                         to_server=self._count)
                break
            except OSError:
                os.unlink(self.lock_path)
        else:
            raise RuntimeError("no free X display number for the proxy")
        self.display = f":{number}"

    def _count(self, data, source):
        with self.lock:
            self.sent += len(data)
        return data

    def env(self, xvfb):
        return xvfb.env(DISPLAY=self.display)

    def stop(self):
        self.relay.stop()
        os.unlink(self.lock_path)


class HugeTrees(unittest.TestCase):
    """Thousands of top-level windows, or a client list of tens of thousands,
    are refused before any window is asked anything; the bytes the listing
    sends to the server show it."""

    # Connecting, the atoms and the first requests; far less than a request
    # for each of a thousand windows.
    FEW_BYTES = 16 * 1024

    def listing_through_proxy(self, *client_args):
        """(what window_probe listed, bytes it sent to the server)."""
        xvfb = Xvfb()
        self.addCleanup(xvfb.stop)
        client = WindowClient(xvfb, client_args)
        self.addCleanup(client.stop)
        proxy = CountingProxy(xvfb)
        self.addCleanup(proxy.stop)
        probe = WindowProbe(proxy.env(xvfb))
        self.addCleanup(probe.stop)
        return probe.list(), proxy.sent

    def test_windows_past_the_bound_are_not_asked_about(self):
        cases = [
            ("top-level windows", ["--window", "--pid", "none", "--unmapped", "--count", "3000"]),
            ("client list", ["--client-list", "70000", "--window", "--net-name", "Listed", "--pid", "none"]),
        ]
        for what, args in cases:
            with self.subTest(what):
                listed, sent = self.listing_through_proxy(*args)
                self.assertIsNone(listed)  # over a limit
                self.assertLess(sent, self.FEW_BYTES)

    def test_a_followed_desktop_flooded_past_the_bound_gives_no_list(self):
        xvfb = Xvfb()
        self.addCleanup(xvfb.stop)
        first = WindowClient(xvfb, ["--window", "--net-name", "Before"])
        self.addCleanup(first.stop)
        probe = WindowProbe(xvfb.env())
        self.addCleanup(probe.stop)
        probe.follow()
        wait_until(lambda: "Before" in by_name(probe.list() or []), what="the window listed")
        flood = WindowClient(xvfb, ["--window", "--pid", "none", "--unmapped", "--count", "1100"])
        self.addCleanup(flood.stop)
        wait_until(lambda: probe.list() is None, what="the flooded desktop refused")

    def test_windows_within_the_bound_are_all_listed(self):
        listed, sent = self.listing_through_proxy("--window", "--net-name", "W", "--count", "300")
        self.assertEqual(len(listed), 300)
        self.assertGreater(sent, self.FEW_BYTES)


if __name__ == "__main__":
    unittest.main()
