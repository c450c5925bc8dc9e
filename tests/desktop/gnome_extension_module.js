// Loads the ES-module build of the helper's GNOME Shell extension (the one
// for GNOME 45 and later) under gjs, with models of what only the shell
// provides (Meta, Shell, the Extension base class, `global`), enables it on
// the session bus, calls its List method from another connection as the
// helper would (answered only where the build names this program as the
// helper), and disables it. Run in a private bus:
//
//   dbus-run-session -- gjs -m gnome_extension_module.js BUILD_DIR/gnome-shell/module
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import System from 'system';

const [buildDir] = ARGV;
const decode = bytes => new TextDecoder().decode(bytes);
let failures = 0;

function same(actual, expected, what) {
    const a = JSON.stringify(actual), e = JSON.stringify(expected);
    if (a !== e) {
        failures++;
        printerr(`FAIL: ${what}: ${a} != ${e}`);
    }
}

const metadata = JSON.parse(decode(GLib.file_get_contents(`${buildDir}/metadata.json`)[1]));
same(metadata['session-modes'], ['user', 'unlock-dialog'], 'session modes');
same(metadata['shell-version'].map(Number).every(v => v >= 45), true, 'shell versions of the module build');

// The module as the shell would import it, with the shell's own imports
// pointed at the models below.
const source = decode(GLib.file_get_contents(`${buildDir}/extension.js`)[1]);
const shellImports = {
    'gi://Meta': 'const Meta = globalThis.modelMeta;',
    'gi://Shell': 'const Shell = globalThis.modelShell;',
    'resource:///org/gnome/shell/extensions/extension.js': 'const {Extension} = globalThis.modelExtensions;',
};
let modelled = source;
for (const [specifier, replacement] of Object.entries(shellImports)) {
    const line = new RegExp(`^import .* from '${specifier.replace(/[/.]/g, '\\$&')}';$`, 'm');
    same(line.test(modelled), true, `the module imports ${specifier}`);
    modelled = modelled.replace(line, replacement);
}

globalThis.modelMeta = {
    WindowType: {NORMAL: 0, DIALOG: 3, MODAL_DIALOG: 4, MENU: 5},
    WindowClientType: {WAYLAND: 0, X11: 1},
};
globalThis.modelShell = {
    WindowTracker: {get_default: () => ({get_window_app: w => (w.app ? {get_id: () => w.app} : null)})},
};
globalThis.modelExtensions = {
    Extension: class {
        constructor(meta) {
            this.metadata = meta;
        }
    },
};
const window = (pid, title, wmClass, type, client, app) => ({
    get_meta_window() {
        return this;
    },
    app,
    get_pid: () => pid,
    get_title: () => title,
    get_wm_class: () => wmClass,
    get_window_type: () => type,
    get_client_type: () => client,
});
globalThis.global = {
    get_window_actors: () => [
        window(100, 'Weekly sync', 'org.example.Meet', 0, 0, 'org.example.Meet.desktop'),
        window(100, 'X call', 'XCall', 3, 1, null),
        window(7, null, 'menu', 5, 0, null),
    ],
};

// The module as the shell would import it from a file, with the helper's
// path as installing would write it in (or left unwritten: null).
async function importBuild(helper) {
    const text = helper === null ? modelled : modelled.replace("'@SONAREL_HELPER@'", JSON.stringify(helper));
    same(text !== modelled || helper === null, true, 'the build has a place for the helper\'s path');
    const [file, stream] = Gio.File.new_tmp('sonarel-extension-XXXXXX.js');
    stream.output_stream.write_all(new TextEncoder().encode(text), null);
    stream.close(null);
    const module = await import(file.get_uri());
    file.delete(null);
    return module.default;
}

const address = GLib.getenv('DBUS_SESSION_BUS_ADDRESS');
const caller = Gio.DBusConnection.new_for_address_sync(address,
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, null, null);

// List called from another connection of this process: [reply, error name].
function list() {
    const loop = new GLib.MainLoop(null, false);
    let answer = [null, null];
    caller.call(Gio.DBus.session.get_unique_name(), '/org/sonarel/Windows', 'org.sonarel.Windows1', 'List', null,
        new GLib.VariantType('(s)'), Gio.DBusCallFlags.NONE, 2000, null, (connection, result) => {
            try {
                answer = [JSON.parse(connection.call_finish(result).deepUnpack()[0]), null];
            } catch (error) {
                answer = [null, Gio.DBusError.get_remote_error(error)];
            }
            loop.quit();
        });
    loop.run();
    return answer;
}

const thisProgram = GLib.file_read_link('/proc/self/exe');
const windows = [
    {pid: 100, title: 'Weekly sync', class: 'org.example.Meet', appId: 'org.example.Meet.desktop', type: 'normal',
        client: 'wayland'},
    {pid: 100, title: 'X call', class: 'XCall', appId: null, type: 'dialog', client: 'x11'},
    {pid: 7, title: null, class: 'menu', appId: null, type: 'other', client: 'wayland'},
];
const cases = [
    // [the helper's path written in, what List answers this process]
    [thisProgram, [windows, null]],
    [`${thisProgram}.other`, [null, 'org.freedesktop.DBus.Error.AccessDenied']],
    [null, [null, 'org.freedesktop.DBus.Error.AccessDenied']],
];
for (const [helper, expected] of cases) {
    const SonarelExtension = await importBuild(helper);
    const extension = new SonarelExtension(metadata);
    extension.enable();
    same(list(), expected, `List with the helper at ${helper}`);
    extension.disable();
    same(list()[1], 'org.freedesktop.DBus.Error.UnknownMethod', `List once disabled, the helper at ${helper}`);
}

if (failures > 0)
    System.exit(1);
print('gnome extension module build: loads, exports, lists to the helper alone, unexports');
