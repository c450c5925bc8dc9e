"""Windows under a real headless GNOME Shell (Debian 12: GNOME Shell 43),
through the helper's Shell extension, installed for the session's user with
the helper under test as the one it answers, and enabled before the shell
starts: a capture run by a native Wayland application (foot) is reported with
its window, title and pid; a title change is in the next report; an XWayland
window of the same process comes once; the shell killed and started again is
picked up; no other process, a copy of the helper elsewhere included, gets a
window title from anything the extension exports; without the extension the
diagnostic names it. What the shell lists comes from the tests' own probe
extension, never from the extension under test."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

import sound_servers as servers
from desktop_sessions import (GNOME_EXTENSION_ENABLED, DesktopCase, GnomeShell, busctl, desktop_command,
                              gnome_shell_major, name_the_helper)
from helper_process import SONAREL_BIN, TOOLS_DIR, Helper
from x_servers import become_subreaper, wait_until

ROOT_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
EXTENSION_BUILDS = None


def setUpModule():
    """Both builds of the extension as the package ships them: each with the
    helper under test written in as the one it answers, and the script that
    chooses between them beside them."""
    global EXTENSION_BUILDS
    become_subreaper()
    EXTENSION_BUILDS = tempfile.mkdtemp(prefix="sonarel-gnome-extension-")
    shutil.copytree(os.path.join(TOOLS_DIR, "..", "gnome-shell"), EXTENSION_BUILDS, dirs_exist_ok=True)
    for build in ("legacy", "module"):
        name_the_helper(os.path.join(EXTENSION_BUILDS, build), SONAREL_BIN)
    shutil.copy(os.path.join(ROOT_DIR, "desktop", "gnome-shell", "place-extension.sh"),
                os.path.join(EXTENSION_BUILDS, "place-extension"))


def tearDownModule():
    shutil.rmtree(EXTENSION_BUILDS, ignore_errors=True)


def place_extension(builds, folder):
    """Puts the build the package would choose for the session's shell at
    `folder`, with the package's own script, run where the shell runs."""
    subprocess.run(desktop_command(["sh", os.path.join(builds, "place-extension"), "place", builds, folder]),
                   check=True, capture_output=True, timeout=30)


PROPERTIES = "org.freedesktop.DBus.Properties"
# Properties' methods, called for each interface of the object and each of
# its properties (and one that is not there).
PROPERTY_CALLS = {
    "GetAll": lambda interface, names: [[interface]],
    "Get": lambda interface, names: [[interface, name] for name in names],
    "Set": lambda interface, names: [[interface, name, "s", ""] for name in names],
}
# Arguments for other methods' parameters, by type; a method with another
# type fails the test until it is given one here.
PLAIN_ARGUMENTS = {"s": "", "o": "/", "g": "", "b": "false", "y": "0", "n": "0", "q": "0", "i": "0", "u": "0",
                   "x": "0", "t": "0", "d": "0"}


def calls_on(address, path):
    """Every method call the object at `path` on the shell's connection
    offers, as busctl arguments."""
    done = busctl(address, "introspect", "--xml-interface", "org.gnome.Shell", path)
    interfaces = ElementTree.fromstring(done.stdout).findall("interface")
    properties = {i.get("name"): [p.get("name") for p in i.findall("property")] + ["NoSuchProperty"]
                  for i in interfaces}
    calls = []
    for interface in interfaces:
        name = interface.get("name")
        for method in interface.findall("method"):
            signature = "".join(a.get("type") for a in method.findall("arg") if a.get("direction", "in") == "in")
            if name == PROPERTIES:
                for target, names in properties.items():
                    calls += [[name, method.get("name"), signature, *args]
                              for args in PROPERTY_CALLS[method.get("name")](target, names)]
            else:
                assert all(t in PLAIN_ARGUMENTS for t in signature), f"{name}.{method.get('name')}({signature})"
                calls.append([name, method.get("name"), signature, *(PLAIN_ARGUMENTS[t] for t in signature)])
    return calls


class GnomeSession(DesktopCase, unittest.TestCase):
    xwayland = False
    extension = True

    def start_desktop(self):
        self.shell = GnomeShell(EXTENSION_BUILDS if self.extension else None, xwayland=self.xwayland,
                                install=place_extension)
        return self.shell

    def wait_listed_by_shell(self, pid, title):
        """Waits until the shell itself lists a window of `pid` titled `title`."""
        wait_until(lambda: {"pid": pid, "title": title} in self.shell.shell_windows(), timeout=15,
                   what=f"the shell listing {title!r}")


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


class InstalledAsThePackageDoes(GnomeSession):
    def test_the_build_chosen_is_the_shells_and_the_shell_enables_it(self):
        # The session started once the shell said it enabled the extension.
        folder = os.path.join(self.shell.data_home, "gnome-shell", "extensions", "windows@sonarel.org")
        with open(os.path.join(folder, "metadata.json"), encoding="utf-8") as f:
            versions = json.load(f)["shell-version"]
        self.assertIn(str(gnome_shell_major()), versions)
        self.assertEqual(self.shell.extension_state("windows@sonarel.org"), GNOME_EXTENSION_ENABLED)


# Another program on the bus that asks the extension to push to it, and
# takes in every Windows signal the bus lets it see (a match rule on the
# interface, any destination), until its standard input closes: it prints
# Subscribe's answer, then each signal's text.
BYSTANDER_JS = r"""
const {Gio, GLib} = imports.gi;
const bus = Gio.DBusConnection.new_for_address_sync(ARGV[0],
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, null, null);
bus.signal_subscribe(null, 'org.sonarel.Windows1', null, null, null, Gio.DBusSignalFlags.NONE,
    (_c, _sender, _path, _iface, _signal, parameters) => print(`signal ${parameters.print(true)}`));
try {
    bus.call_sync('org.gnome.Shell', '/org/sonarel/Windows', 'org.sonarel.Windows1', 'Subscribe', null, null,
        Gio.DBusCallFlags.NONE, 10000, null);
    print('subscribed');
} catch (error) {
    print(`refused ${Gio.DBusError.get_remote_error(error)}`);
}
const loop = new GLib.MainLoop(null, false);
const stdin = GLib.IOChannel.unix_new(0);
GLib.io_add_watch(stdin, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, () => {
    loop.quit();
    return GLib.SOURCE_REMOVE;
});
loop.run();
"""


class OnlyTheHelper(GnomeSession):
    def test_a_process_that_is_not_the_helper_gets_no_window_title(self):
        # ASCII, so busctl prints it as it is.
        title = "Private call with the board"
        app = self.app("--window", title, "org.example.Meet")
        self.wait_listed_by_shell(app.pid, title)

        address = self.shell.bus_address
        tree = busctl(address, "tree", "--list", "org.gnome.Shell").stdout.split()
        paths = [p for p in tree if p == "/org/sonarel" or p.startswith("/org/sonarel/")]
        calls = [(path, call) for path in paths for call in calls_on(address, path)]
        for method in ("List", "Subscribe", "Unsubscribe"):
            self.assertIn(("/org/sonarel/Windows", ["org.sonarel.Windows1", method, ""]), calls)
        for path, call in calls:
            with self.subTest(path=path, call=call):
                done = busctl(address, "call", "org.gnome.Shell", path, *call, check=False)
                self.assertNotIn(title, done.stdout + done.stderr)
        # The same through GDBus, which names the error.
        done = subprocess.run(["gdbus", "call", "--address", address, "--dest", "org.gnome.Shell", "--object-path",
                               "/org/sonarel/Windows", "--method", "org.sonarel.Windows1.List"],
                              capture_output=True, text=True, timeout=10)
        self.assertIn("org.freedesktop.DBus.Error.AccessDenied", done.stderr)

        # A program that asks to be pushed to is refused, and sees no push,
        # also while the helper is pushed to and the title changes.
        bystander = subprocess.Popen(["gjs", "-c", BYSTANDER_JS, address], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(servers.stop_process, bystander)
        answer = bystander.stdout.readline()
        self.assertEqual(answer, "refused org.freedesktop.DBus.Error.AccessDenied\n")
        helper = self.monitor()
        window = {"pid": app.pid, "owner": "org.example.Meet", "title": title}
        helper.wait_for(lambda e: e["type"] == "clients" and window in e["windows"], timeout=15)
        app.command(f"title 0 {title} again")
        again = dict(window, title=f"{title} again")
        helper.wait_for(lambda e: e["type"] == "clients" and again in e["windows"], timeout=15)
        seen, _ = bystander.communicate(timeout=15)
        self.assertEqual(seen, "")

    def test_a_copy_of_the_helper_elsewhere_is_refused_and_says_why(self):
        app = self.app("--window", "Native call", "org.example.Meet")
        self.wait_listed_by_shell(app.pid, "Native call")
        folder = tempfile.mkdtemp(prefix="sonarel-copy-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        copy = shutil.copy(SONAREL_BIN, os.path.join(folder, "sonarel"))
        helper = Helper(["--self-pid", str(self.host.pid), "--fast-ms", "200", "--fast-window-ms", "60000"],
                        env=self.helper_env(), binary=copy)
        self.addCleanup(helper.stop)
        line = ("[Sonarel] windows: none; GNOME Shell's Sonarel extension windows@sonarel.org refuses this helper: "
                "it answers only the helper installed with it (README: \"Windows on GNOME and KDE Plasma\")")
        wait_until(lambda: line in helper.err_lines, timeout=15, what=line)
        event, _ = helper.wait_for(lambda e: e["type"] == "clients", timeout=15)
        self.assertNotIn("Native call", [w["title"] for w in event["windows"]])


class WithoutTheExtension(GnomeSession):
    extension = False

    def test_the_diagnostic_names_the_extension_and_the_readme(self):
        app = self.app("--window", "Native call", "org.example.Meet")
        self.wait_listed_by_shell(app.pid, "Native call")
        event, _ = self.once()
        self.assertNotIn("Native call", [w["title"] for w in event["windows"]])
        self.assert_says_windows("[Sonarel] windows: none; GNOME Shell runs without the Sonarel extension "
                                 "windows@sonarel.org (README: \"Windows on GNOME and KDE Plasma\")")
        del app


if __name__ == "__main__":
    unittest.main()
