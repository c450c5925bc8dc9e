#!/usr/bin/env python3
"""Whether a headless GNOME Shell enables the Sonarel extension installed
system-wide: starts the shell (in SONAREL_DESKTOP_ROOT where that names a
desktop root, as the end-to-end tests do) with windows@sonarel.org enabled,
prints the state the shell gives it, and exits 0 only for ENABLED.

    scripts/gnome-extension-enabled.py
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from desktop_sessions import GNOME_EXTENSION_ENABLED, GNOME_EXTENSION_UUID, GnomeShell, gnome_shell_major  # noqa: E402

# Installed already, system-wide: the session only enables it. The shell's
# start waits for it to be enabled, and fails when the shell gives up on it.
shell = GnomeShell(extension_dir=GNOME_EXTENSION_UUID, install=lambda build, folder: None)
try:
    state, error = shell.extension_info(GNOME_EXTENSION_UUID)
finally:
    shell.stop()
print(f"GNOME Shell {gnome_shell_major()}: {GNOME_EXTENSION_UUID} is in state {state} (1: ENABLED) {error or ''}")
sys.exit(0 if state == GNOME_EXTENSION_ENABLED else 1)
