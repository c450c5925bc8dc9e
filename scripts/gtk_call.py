#!/usr/bin/python3
"""A call application with a native Wayland window, for `scripts/demo --kde`.

A GTK 3 window titled like a meeting, with the given application id, runs
COMMAND (the recording) as its child; it prints the child's pid once the
window is shown, and on SIGTERM stops the child and closes the window.

    gtk_call.py TITLE APP_ID COMMAND...

Needs python3-gi and gir1.2-gtk-3.0 (Debian's python3, hence the path).
"""
import signal
import subprocess
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

title, app_id, command = sys.argv[1], sys.argv[2], sys.argv[3:]
GLib.set_prgname(app_id)
window = Gtk.Window(title=title)
window.set_default_size(320, 120)
window.show_all()
child = subprocess.Popen(command, stdin=subprocess.DEVNULL)
print(child.pid, flush=True)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
Gtk.main()
child.terminate()
child.wait()
