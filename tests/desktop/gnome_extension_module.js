// Loads the ES-module build of the helper's GNOME Shell extension (the one
// for GNOME 45 and later) under gjs, with models of what only the shell
// provides (Meta, Shell, the Extension base class, `global`), enables it on
// the session bus, calls its List method from another connection as the
// helper would (answered only where the build names this program as the
// helper), subscribes and drives the models' windows to check what is
// pushed, to whom and how often, and disables it. Run in a private bus:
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
// What emits GObject signals in the models: handlers by id, and how many
// are connected, so that a test sees what the extension left connected.
class Signals {
    constructor() {
        this._handlers = new Map();
        this._next = 1;
    }

    connect(name, handler) {
        const id = this._next++;
        this._handlers.set(id, [name, handler]);
        return id;
    }

    disconnect(id) {
        if (!this._handlers.delete(id))
            throw new Error(`no handler ${id}`);
    }

    emit(name, ...args) {
        for (const [signal, handler] of [...this._handlers.values()]) {
            if (signal === name)
                handler(this, ...args);
        }
    }

    get connected() {
        return this._handlers.size;
    }
}

// A Meta.Window that is its own actor once the shell has one for it.
class ModelWindow extends Signals {
    constructor(pid, title, wmClass, type, client, app, shown = true) {
        super();
        Object.assign(this, {pid, title, wmClass, type, client, app, shown});
    }

    get_meta_window() {
        return this;
    }

    get_compositor_private() {
        return this.shown ? this : null;
    }

    get_pid() {
        return this.pid;
    }

    get_title() {
        return this.title;
    }

    get_wm_class() {
        return this.wmClass;
    }

    get_window_type() {
        return this.type;
    }

    get_client_type() {
        return this.client;
    }

    retitle(title) {
        this.title = title;
        this.emit('notify::title');
    }
}

// The shell's windows, bottom to top.
let stack = [];
const resetStack = () => {
    stack = [
        new ModelWindow(100, 'Weekly sync', 'org.example.Meet', 0, 0, 'org.example.Meet.desktop'),
        new ModelWindow(100, 'X call', 'XCall', 3, 1, null),
        new ModelWindow(7, null, 'menu', 5, 0, null),
    ];
};
resetStack();
globalThis.global = {
    display: new Signals(),
    get_window_actors: () => stack.filter(w => w.shown),
};
// Every handler the extension holds on the shell's objects.
const handlersHeld = () => global.display.connected + stack.reduce((sum, w) => sum + w.connected, 0);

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

// Runs the main loop until `done()` holds or `ms` have passed.
function spin(ms, done = () => false) {
    const loop = new GLib.MainLoop(null, false);
    const deadline = GLib.get_monotonic_time() + ms * 1000;
    GLib.timeout_add(GLib.PRIORITY_DEFAULT, 5, () => {
        if (!done() && GLib.get_monotonic_time() < deadline)
            return GLib.SOURCE_CONTINUE;
        loop.quit();
        return GLib.SOURCE_REMOVE;
    });
    loop.run();
}

const newConnection = () => Gio.DBusConnection.new_for_address_sync(address,
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, null, null);

// A connection of this process that takes in every signal of the extension
// its match rule lets the bus give it: the lists pushed to it, and what
// Enabled said.
function listener() {
    const connection = newConnection();
    const pushes = [];
    const enabled = [];
    connection.signal_subscribe(null, 'org.sonarel.Windows1', null, '/org/sonarel/Windows', null,
        Gio.DBusSignalFlags.NONE, (_c, _sender, _path, _iface, signal, parameters) => {
            const [value] = parameters.deepUnpack();
            if (signal === 'Windows')
                pushes.push(JSON.parse(value));
            else
                enabled.push(value);
        });
    return {connection, pushes, enabled};
}

// A method of the extension without arguments called on `connection`: the
// error's name, or null once it answered.
function callOn(connection, method) {
    let error = undefined;
    connection.call(Gio.DBus.session.get_unique_name(), '/org/sonarel/Windows', 'org.sonarel.Windows1', method, null,
        null, Gio.DBusCallFlags.NONE, 2000, null, (c, result) => {
            try {
                c.call_finish(result);
                error = null;
            } catch (e) {
                error = Gio.DBusError.get_remote_error(e);
            }
        });
    spin(3000, () => error !== undefined);
    return error;
}

// Waits for push number `count` to `who`, then a little longer: the pushes
// it has then.
function pushesAfter(who, count) {
    spin(2000, () => who.pushes.length >= count);
    spin(100);
    return who.pushes.length;
}
const titles = list => list.map(w => w.title);

{
    resetStack();
    const SonarelExtension = await importBuild(thisProgram);
    const extension = new SonarelExtension(metadata);
    // Another connection whose match rule takes every signal of the extension.
    const bystander = listener();
    spin(100);
    extension.enable();
    spin(2000, () => bystander.enabled.length > 0);
    same(bystander.enabled, [true], 'Enabled, to everyone, on enable');
    same(handlersHeld(), 0, 'no subscriber: no handler on the shell');
    const helper = listener();

    same(callOn(helper.connection, 'Subscribe'), null, 'Subscribe by the helper');
    same(pushesAfter(helper, 1), 1, 'one push at subscription');
    same(helper.pushes[0], windows, 'the whole list at subscription');

    // Changes within one turn of the main loop: one push.
    stack[0].retitle('Weekly sync 00:01');
    stack[1].retitle('X call 00:01');
    global.display.emit('restacked');
    same(pushesAfter(helper, 2), 2, 'one push for a burst of changes');
    same(titles(helper.pushes[1]), ['Weekly sync 00:01', 'X call 00:01', null], 'the titles pushed');

    stack.reverse();
    global.display.emit('restacked');
    same(pushesAfter(helper, 3), 3, 'a push on restacking');
    same(titles(helper.pushes[2]), [null, 'X call 00:01', 'Weekly sync 00:01'], 'the stacking order pushed');

    // A window the shell has no actor for yet when it is created.
    const late = new ModelWindow(200, 'Late call', 'org.example.Late', 0, 0, null, false);
    stack.push(late);
    global.display.emit('window-created', late);
    same(pushesAfter(helper, 4), 4, 'a push on a window created');
    late.shown = true;
    late.emit('shown');
    same(pushesAfter(helper, 5), 5, 'a push once the new window is shown');
    same(titles(helper.pushes[4]).includes('Late call'), true, 'the new window pushed');
    late.retitle('Late call 00:01');
    same(pushesAfter(helper, 6), 6, 'a push on the new window\'s title');

    stack.pop();
    late.emit('unmanaged');
    same(pushesAfter(helper, 7), 7, 'a push on a window gone');
    same(titles(helper.pushes[6]).includes('Late call 00:01'), false, 'the window gone is not pushed');
    same(late.connected, 0, 'no handler left on a window gone');

    same(callOn(helper.connection, 'Subscribe'), null, 'Subscribe again');
    same(pushesAfter(helper, 8), 8, 'the whole list again on Subscribe again');

    same(callOn(helper.connection, 'Unsubscribe'), null, 'Unsubscribe');
    same(handlersHeld(), 0, 'no handler left after Unsubscribe');
    stack[0].retitle('Weekly sync 00:02');
    same(pushesAfter(helper, 9), 8, 'no push after Unsubscribe');

    // A subscriber whose connection closes is forgotten.
    const closing = listener();
    same(callOn(closing.connection, 'Subscribe'), null, 'Subscribe by a connection that then closes');
    same(pushesAfter(closing, 1), 1, 'the push before it closes');
    closing.connection.close_sync(null);
    spin(2000, () => handlersHeld() === 0);
    same(handlersHeld(), 0, 'no handler left once the subscriber has vanished');

    // Subscriptions are bounded; the ones there may subscribe again.
    const many = Array.from({length: 8}, listener);
    same(many.map(m => callOn(m.connection, 'Subscribe')), many.map(() => null), 'eight subscriptions');
    same(callOn(helper.connection, 'Subscribe'), 'org.freedesktop.DBus.Error.LimitsExceeded', 'a ninth');
    same(callOn(many[0].connection, 'Subscribe'), null, 'one of the eight again');
    stack[0].retitle('Weekly sync 00:03');
    spin(2000, () => many.every(m => titles(m.pushes.at(-1) ?? []).includes('Weekly sync 00:03')));
    same(many.every(m => titles(m.pushes.at(-1) ?? []).includes('Weekly sync 00:03')), true,
        'each subscriber pushed to');

    extension.disable();
    same(handlersHeld(), 0, 'no handler left on disable with subscribers');
    const pushed = many[1].pushes.length;
    stack[0].retitle('Weekly sync 00:04');
    spin(200);
    same(many[1].pushes.length, pushed, 'no push once disabled');
    same(bystander.pushes.length, 0, 'no push to a connection that did not subscribe');
    same(bystander.enabled, [true, false], 'Enabled false, to everyone, on disable');
    for (const connection of [bystander, helper, ...many].map(m => m.connection))
        connection.close_sync(null);
}

// The extension refusing this program: no subscription, no handler, no push.
{
    resetStack();
    const SonarelExtension = await importBuild(`${thisProgram}.other`);
    const extension = new SonarelExtension(metadata);
    extension.enable();
    const refused = listener();
    for (const method of ['Subscribe', 'Unsubscribe'])
        same(callOn(refused.connection, method), 'org.freedesktop.DBus.Error.AccessDenied', `${method} refused`);
    stack[0].retitle('Weekly sync 00:05');
    global.display.emit('restacked');
    spin(200);
    same(refused.pushes.length, 0, 'no push to a refused subscriber');
    same(handlersHeld(), 0, 'no handler for a refused subscriber');
    extension.disable();
    refused.connection.close_sync(null);
}

if (failures > 0)
    System.exit(1);
print('gnome extension module build: loads, exports, lists and pushes to the helper alone, coalesces, ' +
      'forgets vanished subscribers, unexports');
