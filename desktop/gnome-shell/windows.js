// The window list both builds of the Sonarel GNOME Shell extension share.
// On enable it exports one object on the shell's own session-bus connection
// (so it is reached at the bus name org.gnome.Shell); its method List returns
// the shell's windows as JSON, with only what the Sonarel helper needs: pid,
// title, WM class, application id, window type and client type.
//
// The builds wrap this file: the legacy importer of GNOME 43 and 44, and the
// ES module of GNOME 45 and later. Gio, Meta and Shell come from the wrapper.

const SONAREL_INTERFACE = `
<node>
  <interface name="org.sonarel.Windows1">
    <method name="List">
      <arg type="s" direction="out" name="windows"/>
    </method>
  </interface>
</node>`;
const SONAREL_OBJECT_PATH = '/org/sonarel/Windows';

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

class SonarelWindowList {
    List() {
        const tracker = Shell.WindowTracker.get_default();
        const windows = [];
        for (const actor of global.get_window_actors()) {
            const window = actor.get_meta_window();
            if (window)
                windows.push(sonarelDescribe(window, tracker));
        }
        return JSON.stringify(windows);
    }
}

class SonarelWindowService {
    enable() {
        this._object = Gio.DBusExportedObject.wrapJSObject(SONAREL_INTERFACE, new SonarelWindowList());
        this._object.export(Gio.DBus.session, SONAREL_OBJECT_PATH);
    }

    disable() {
        if (this._object)
            this._object.unexport();
        this._object = null;
    }
}
