// The window list both builds of the Sonarel GNOME Shell extension share.
// On enable it exports one object on the shell's own session-bus connection
// (so it is reached at the bus name org.gnome.Shell). Its method List returns
// the shell's windows as JSON, with only what the Sonarel helper needs: pid,
// title, WM class, application id, window type and client type. Subscribe
// has the same list pushed to the caller alone (the signal Windows, sent
// with the subscriber as its destination) at once and after every change of
// the windows, their titles or their stacking, until Unsubscribe or until
// the subscriber's connection is gone. The signal Enabled, to everyone,
// says that the object is there (true) or gone (false), and nothing else:
// a helper that came before the extension subscribes on it.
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
    <method name="Subscribe"/>
    <method name="Unsubscribe"/>
    <signal name="Windows">
      <arg type="s" name="windows"/>
    </signal>
    <signal name="Enabled">
      <arg type="b" name="enabled"/>
    </signal>
  </interface>
</node>`;
const SONAREL_OBJECT_PATH = '/org/sonarel/Windows';
// The helper's executable, written in when the extension is installed next to
// it. Left as it is, it matches no process, and every caller is refused.
const SONAREL_HELPER = '@SONAREL_HELPER@';
const SONAREL_ACCESS_DENIED = 'org.freedesktop.DBus.Error.AccessDenied';
// Connections that may be subscribed at once: the helper has one; more than
// this is a helper gone wrong, and the shell keeps no state for it.
const SONAREL_MAX_SUBSCRIBERS = 8;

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

// The subscribers' pushes: the whole list to each subscriber, once per turn
// of the shell's main loop however many changes came in it. While there is
// no subscriber it holds no signal of the shell and costs nothing.
class SonarelPusher {
    constructor(connection) {
        this._connection = connection;
        this._subscribers = new Map();  // unique bus name -> its name watch
        this._displaySignals = [];
        this._windowSignals = new Map();  // Meta.Window -> its signal ids
        this._idle = 0;
    }

    // Whether `name` may subscribe (again): false once there are as many
    // subscribers as allowed, none of them `name`.
    mayTake(name) {
        return this._subscribers.has(name) || this._subscribers.size < SONAREL_MAX_SUBSCRIBERS;
    }

    subscribe(name) {
        if (!this._subscribers.has(name)) {
            // Tells, after the bus has answered, when the name has no owner
            // (any more): its subscription ends then.
            const watch = Gio.bus_watch_name_on_connection(this._connection, name, Gio.BusNameWatcherFlags.NONE,
                null, () => this.unsubscribe(name));
            this._subscribers.set(name, watch);
            if (this._subscribers.size === 1)
                this._follow();
        }
        this._schedule();
    }

    unsubscribe(name) {
        const watch = this._subscribers.get(name);
        if (watch === undefined)
            return;
        this._subscribers.delete(name);
        Gio.bus_unwatch_name(watch);
        if (this._subscribers.size === 0)
            this._stopFollowing();
    }

    stop() {
        for (const name of [...this._subscribers.keys()])
            this.unsubscribe(name);
    }

    _follow() {
        const display = global.display;
        this._displaySignals = [
            display.connect('window-created', (_display, window) => {
                this._watchWindow(window);
                this._schedule();
            }),
            display.connect('restacked', () => this._schedule()),
        ];
        for (const actor of global.get_window_actors()) {
            const window = actor.get_meta_window();
            if (window)
                this._watchWindow(window);
        }
    }

    _watchWindow(window) {
        if (this._windowSignals.has(window))
            return;
        const ids = [
            window.connect('notify::title', () => this._schedule()),
            window.connect('unmanaged', () => {
                this._unwatchWindow(window);
                this._schedule();
            }),
        ];
        // A window can be created before the shell has its actor, and so
        // before it is in the list: it is pushed again once it is shown.
        if (!window.get_compositor_private())
            ids.push(window.connect('shown', () => this._schedule()));
        this._windowSignals.set(window, ids);
    }

    _unwatchWindow(window) {
        for (const id of this._windowSignals.get(window) ?? [])
            window.disconnect(id);
        this._windowSignals.delete(window);
    }

    _stopFollowing() {
        for (const id of this._displaySignals)
            global.display.disconnect(id);
        this._displaySignals = [];
        for (const window of [...this._windowSignals.keys()])
            this._unwatchWindow(window);
        if (this._idle)
            GLib.source_remove(this._idle);
        this._idle = 0;
    }

    _schedule() {
        if (this._idle || this._subscribers.size === 0)
            return;
        this._idle = GLib.idle_add(GLib.PRIORITY_DEFAULT_IDLE, () => {
            this._idle = 0;
            this._push();
            return GLib.SOURCE_REMOVE;
        });
    }

    _push() {
        const windows = new GLib.Variant('(s)', [sonarelListWindows()]);
        for (const name of this._subscribers.keys()) {
            try {
                this._connection.emit_signal(name, SONAREL_OBJECT_PATH, 'org.sonarel.Windows1', 'Windows', windows);
            } catch (error) {
                // The shell's bus connection is closing: nothing goes anywhere.
            }
        }
    }
}

class SonarelWindowService {
    enable() {
        const [iface] = Gio.DBusNodeInfo.new_for_xml(SONAREL_INTERFACE).interfaces;
        this._connection = Gio.DBus.session;
        this._pusher = new SonarelPusher(this._connection);
        this._registration = this._connection.register_object(SONAREL_OBJECT_PATH, iface,
            (connection, sender, path, interfaceName, method, parameters, invocation) =>
                this._answer(connection, sender, method, invocation),
            null, null);
        this._announce(true);
    }

    _announce(enabled) {
        try {
            this._connection.emit_signal(null, SONAREL_OBJECT_PATH, 'org.sonarel.Windows1', 'Enabled',
                new GLib.Variant('(b)', [enabled]));
        } catch (error) {
            // The shell's bus connection is closing: no one is there to tell.
        }
    }

    _answer(connection, sender, method, invocation) {
        sonarelCheckCaller(connection, sender, isHelper => {
            if (!isHelper) {
                invocation.return_dbus_error(SONAREL_ACCESS_DENIED, `only ${SONAREL_HELPER} may list the windows`);
            } else if (!this._registration) {
                invocation.return_dbus_error('org.freedesktop.DBus.Error.UnknownObject', 'the extension is disabled');
            } else if (method === 'List') {
                invocation.return_value(new GLib.Variant('(s)', [sonarelListWindows()]));
            } else if (method === 'Unsubscribe') {
                this._pusher.unsubscribe(sender);
                invocation.return_value(null);
            } else if (!this._pusher.mayTake(sender)) {
                invocation.return_dbus_error('org.freedesktop.DBus.Error.LimitsExceeded',
                    `at most ${SONAREL_MAX_SUBSCRIBERS} subscriptions`);
            } else {
                // The reply goes out before the first push.
                invocation.return_value(null);
                this._pusher.subscribe(sender);
            }
        });
    }

    disable() {
        if (this._pusher)
            this._pusher.stop();
        this._pusher = null;
        if (this._registration) {
            this._connection.unregister_object(this._registration);
            this._announce(false);
        }
        this._registration = 0;
        this._connection = null;
    }
}
