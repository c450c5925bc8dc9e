// A test-only GNOME Shell extension (never installed by the package): what
// the shell itself lists, for the end-to-end tests to check their own
// premises without asking the extension under test. It exports
// tests.ShellWindows1.List at /tests/ShellWindows on the shell's connection,
// answering anyone with each window's pid and title as JSON.
//
// tests/e2e/desktop_sessions.py wraps this body for the shell it starts: the
// legacy importer (GNOME 43 and 44) or an ES module (45 and later); Gio comes
// from the wrapper.

const PROBE_INTERFACE = `
<node>
  <interface name="tests.ShellWindows1">
    <method name="List">
      <arg type="s" direction="out" name="windows"/>
    </method>
  </interface>
</node>`;

class ShellWindowsProbe {
    enable() {
        this._object = Gio.DBusExportedObject.wrapJSObject(PROBE_INTERFACE, {
            List: () => JSON.stringify(global.get_window_actors()
                .map(actor => actor.get_meta_window())
                .filter(window => window)
                .map(window => ({pid: window.get_pid(), title: window.get_title()}))),
        });
        this._object.export(Gio.DBus.session, '/tests/ShellWindows');
    }

    disable() {
        this._object.unexport();
        this._object = null;
    }
}
