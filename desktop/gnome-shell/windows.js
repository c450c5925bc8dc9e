// The window list both builds of the Sonarel GNOME Shell extension share.
// On enable it exports one object on the shell's own session-bus connection
// (so it is reached at the bus name org.gnome.Shell); its method List returns
// the shell's windows as JSON, with only what the Sonarel helper needs: pid,
// title, WM class, application id, window type and client type.
//
// Only the installed helper may call it: every call is answered once the bus
// has told which process sent it and that process runs the helper's
// executable; anyone else gets org.freedesktop.DBus.Error.AccessDenied.
//
// The builds wrap this file: the legacy importer of GNOME 43 and 44, and the
// ES module of GNOME 45 and later. Gio, GLib, Meta and Shell come from the
// wrapper.

const SONAREL_INTERFACE = `
<node>
  <interface name="org.sonarel.Windows1">
    <method name="List">
      <arg type="s" direction="out" name="windows"/>
    </method>
  </interface>
</node>`;
const SONAREL_OBJECT_PATH = '/org/sonarel/Windows';
// The helper's executable, written in when the extension is installed next to
// it. Left as it is, it matches no process, and every caller is refused.
const SONAREL_HELPER = '@SONAREL_HELPER@';
const SONAREL_ACCESS_DENIED = 'org.freedesktop.DBus.Error.AccessDenied';

function sonarelWindowType(window) {
    switch (window.get_window_type()) {
    case Meta.WindowType.NORMAL:
        return 'normal';
    case Meta.WindowType.DIALOG:
        return 'dialog';
    case Meta.WindowType.MODAL_DIALOG:
        return 'modal-dialog';
    default:
        return 'other';
    }
}

function sonarelDescribe(window, tracker) {
    const app = tracker.get_window_app(window);
    return {
        pid: window.get_pid(),
        title: window.get_title(),
        class: window.get_wm_class(),
        appId: app ? app.get_id() : null,
        type: sonarelWindowType(window),
        client: window.get_client_type() === Meta.WindowClientType.X11 ? 'x11' : 'wayland',
    };
}

function sonarelListWindows() {
    const tracker = Shell.WindowTracker.get_default();
    const windows = [];
    for (const actor of global.get_window_actors()) {
        const window = actor.get_meta_window();
        if (window)
            windows.push(sonarelDescribe(window, tracker));
    }
    return JSON.stringify(windows);
}

// Whether process `pid` runs the helper's executable. A package upgrade
// replaces the file under a helper that keeps running; the kernel then names
// its executable "<path> (deleted)", and that helper is still ours: only
// whoever may write the helper's folder can have put a file there.
function sonarelRunsHelper(pid) {
    let executable;
    try {
        executable = GLib.file_read_link(`/proc/${pid}/exe`);
    } catch (error) {
        return false;
    }
    return executable === SONAREL_HELPER || executable === `${SONAREL_HELPER} (deleted)`;
}

// Whether `pidfd` (a process descriptor from the bus) still refers to
// process `pid`: the kernel gives "Pid: -1" once that process has ended, so
// its pid cannot have been reused by another since.
function sonarelStillRunning(pidfd, pid) {
    try {
        const [, bytes] = GLib.file_get_contents(`/proc/self/fdinfo/${pidfd}`);
        const line = new TextDecoder().decode(bytes).split('\n').find(l => l.startsWith('Pid:'));
        return line !== undefined && Number(line.slice(4).trim()) === pid;
    } catch (error) {
        return false;
    }
}

// Calls back with whether the connection `sender` belongs to the helper, from
// the credentials the bus took when that connection was made. Asynchronous:
// the shell's main loop never waits on the bus. Where the bus gives a process
// descriptor (ProcessFD, dbus-daemon 1.15 and later) as well as the pid, the
// process is checked to be the same one after its executable was read.
function sonarelCheckCaller(connection, sender, callback) {
    connection.call_with_unix_fd_list('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
        'GetConnectionCredentials', new GLib.Variant('(s)', [sender]), new GLib.VariantType('(a{sv})'),
        Gio.DBusCallFlags.NONE, -1, null, null, (bus, result) => {
            let isHelper = false;
            let fds = [];
            try {
                const [reply, fdList] = bus.call_with_unix_fd_list_finish(result);
                fds = fdList ? fdList.steal_fds() : [];
                const [credentials] = reply.deepUnpack();
                const pid = credentials.ProcessID ? credentials.ProcessID.deepUnpack() : null;
                const pidfd = credentials.ProcessFD ? fds[credentials.ProcessFD.deepUnpack()] : undefined;
                isHelper = pid !== null && sonarelRunsHelper(pid) &&
                    (pidfd === undefined || sonarelStillRunning(pidfd, pid));
            } catch (error) {
                // The caller left, or the bus would not say: not the helper.
            }
            for (const fd of fds)
                GLib.close(fd);
            callback(isHelper);
        });
}

class SonarelWindowService {
    enable() {
        const [iface] = Gio.DBusNodeInfo.new_for_xml(SONAREL_INTERFACE).interfaces;
        this._connection = Gio.DBus.session;
        this._registration = this._connection.register_object(SONAREL_OBJECT_PATH, iface,
            (connection, sender, path, interfaceName, method, parameters, invocation) =>
                this._answer(connection, sender, invocation),
            null, null);
    }

    _answer(connection, sender, invocation) {
        sonarelCheckCaller(connection, sender, isHelper => {
            if (!isHelper) {
                invocation.return_dbus_error(SONAREL_ACCESS_DENIED, `only ${SONAREL_HELPER} may list the windows`);
            } else if (!this._registration) {
                invocation.return_dbus_error('org.freedesktop.DBus.Error.UnknownObject', 'the extension is disabled');
            } else {
                invocation.return_value(new GLib.Variant('(s)', [sonarelListWindows()]));
            }
        });
    }

    disable() {
        if (this._registration)
            this._connection.unregister_object(this._registration);
        this._registration = 0;
        this._connection = null;
    }
}
