// Generated from desktop/gnome-shell: the build for GNOME Shell 43 and 44.
'use strict';

const {Gio, GLib, Meta, Shell} = imports.gi;

