"""A helper started before its desktop, as at login: GNOME Shell or KWin
comes up on the session bus after the helper has listed and found no one
owning the desktop's name. The call's window is in the helper's reports
within a second of the desktop having mapped it (the window client says so
once the compositor has answered after mapping: the test's own means, not
the helper's pieces in the desktop). Also when KWin or GNOME Shell takes
its name just after the bus told the helper that no one owns it, before the
helper has read on: relays on the bus hold the desktop's RequestName until
the helper's answer comes, and that answer until the bus's signal of the new
owner has come after it, so the helper reads both at once."""
import os
import shutil
import subprocess
import threading
import time
import unittest

from desktop_sessions import DesktopCase, GnomeShell, KWin, WindowApp, busctl, gnome_shell_major, name_the_helper
from helper_process import SONAREL_BIN, TOOLS_DIR
from socket_relay import SocketRelay
from sound_servers import stop_process
from x_servers import become_subreaper, wait_until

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
        self.assert_call_window_reported_soon(helper)

    def assert_call_window_reported_soon(self, helper):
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


class GatedOnTheBus:
    """A desktop whose bus connections pass the gate's relay when it has one."""

    gate = None

    def env(self, **extra):
        env = super().env(**extra)
        if self.gate:
            env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={self.gate}"
        return env


class KWinGatedOnTheBus(GatedOnTheBus, KWin):
    pass


class KWinTakesItsNameWhileTheHelperReads(DesktopAfterTheHelper, unittest.TestCase):
    NAME = b"org.kde.KWin"

    def start_desktop(self):
        return KWinGatedOnTheBus()

    def hold_kwins_request(self, data, source):
        if b"RequestName" in data and self.NAME + b"\0" in data and not self.released.is_set():
            self.kwin_asks.set()
            self.released.wait(30)
        return data

    def answer_with_the_new_owner(self, data, source):
        """The bus's answer that KWin's name has no owner, passed on together
        with the signal of the owner it gets right after."""
        if self.released.is_set() or b"NameHasNoOwner" not in data or self.NAME not in data:
            return data
        self.released.set()
        source.settimeout(10)
        while b"NameOwnerChanged" not in data:
            data += source.recv(65536)
        self.raced = True
        return data

    def test_the_call_window_is_reported_within_a_second_of_the_desktop_mapping_it(self):
        kwin = self.desktop
        kwin.kill()
        self.kwin_asks, self.released, self.raced = threading.Event(), threading.Event(), False
        kwin.gate = os.path.join(kwin.dir, "kwin-gate")
        gate = SocketRelay(kwin.gate, kwin.bus_socket, to_server=self.hold_kwins_request)
        self.addCleanup(gate.stop)
        helper_bus = os.path.join(kwin.dir, "helper-bus")
        relay = SocketRelay(helper_bus, kwin.bus_socket, to_client=self.answer_with_the_new_owner)
        self.addCleanup(relay.stop)
        self.addCleanup(self.released.set)

        starting = threading.Thread(target=kwin.start)
        starting.start()
        self.addCleanup(starting.join)
        self.assertTrue(self.kwin_asks.wait(30), "KWin asked for its name")
        helper = self.monitor(self.helper_env(DBUS_SESSION_BUS_ADDRESS=f"unix:path={helper_bus}"))
        wait_until(lambda: not starting.is_alive(), timeout=30, what="KWin on the bus")
        self.assertTrue(self.raced, "the helper read KWin's new owner with the answer that it had none")
        self.assert_call_window_reported_soon(helper)


def gnome_shell(desktop_class=GnomeShell):
    """A GNOME Shell with the extension installed for the helper under test."""
    build = "legacy" if gnome_shell_major() < 45 else "module"

    def install(extension, folder):
        shutil.copytree(extension, folder)
        name_the_helper(folder, SONAREL_BIN)

    return desktop_class(os.path.join(TOOLS_DIR, "..", "gnome-shell", build), install=install)


class GnomeShellAfterTheHelper(DesktopAfterTheHelper, unittest.TestCase):
    def start_desktop(self):
        return gnome_shell()


class GnomeShellGatedOnTheBus(GatedOnTheBus, GnomeShell):
    pass


class GnomeShellTakesItsNameRightAfterTheHelperAsked(KWinTakesItsNameWhileTheHelperReads):
    """The shell's RequestName held until the bus has told the helper that no
    one owns org.gnome.Shell. The helper talks to the bus directly, since
    the extension answers only the helper's own connection: the bus's answer
    is seen by a monitor of the bus, not relayed."""

    NAME = b"org.gnome.Shell"

    def start_desktop(self):
        return gnome_shell(GnomeShellGatedOnTheBus)

    def is_the_helper(self, connection):
        done = busctl(self.desktop.bus_address, "call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus", "GetConnectionUnixProcessID", "s", connection, check=False)
        try:
            return os.readlink(f"/proc/{done.stdout.split()[1]}/exe") == os.path.realpath(SONAREL_BIN)
        except (IndexError, OSError):
            return False

    def watch_the_answer(self, monitor):
        """Opens the gate once the bus has told the helper (and not another
        client of the session) that org.gnome.Shell has no owner."""
        destination = None
        for line in monitor.stdout:
            self.monitor_ready.set()
            if line.startswith("error "):
                destination = line.split("destination=", 1)[1].split()[0]
            elif "Could not get owner of name 'org.gnome.Shell'" in line and self.is_the_helper(destination):
                self.released.set()

    def test_the_call_window_is_reported_within_a_second_of_the_desktop_mapping_it(self):
        shell = self.desktop
        shell.kill()
        self.kwin_asks, self.released, self.monitor_ready = threading.Event(), threading.Event(), threading.Event()
        shell.gate = os.path.join(shell.dir, "shell-gate")
        gate = SocketRelay(shell.gate, shell.bus_socket, to_server=self.hold_kwins_request)
        self.addCleanup(gate.stop)
        self.addCleanup(self.released.set)
        monitor = subprocess.Popen(["dbus-monitor", "--address", shell.bus_address, "--monitor", "type='error'"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(stop_process, monitor)
        watching = threading.Thread(target=self.watch_the_answer, args=(monitor,), daemon=True)
        watching.start()
        self.assertTrue(self.monitor_ready.wait(10), "the bus monitored")

        starting = threading.Thread(target=shell.start)
        starting.start()
        self.addCleanup(starting.join)
        self.assertTrue(self.kwin_asks.wait(30), "GNOME Shell asked for its name")
        helper = self.monitor()
        wait_until(lambda: not starting.is_alive(), timeout=60, what="GNOME Shell on the bus")
        self.assertTrue(self.released.is_set(), "the shell took its name after the helper was told it had none")
        self.assert_call_window_reported_soon(helper)


if __name__ == "__main__":
    unittest.main()
