// Runs the helper's KWin script (desktop/kwin/sonarel-windows.js) under gjs
// against a model of KWin's scripting API, in both generations: KWin 5.27
// (clientList, clientAdded, clientRemoved; resourceClass a byte array) and
// KWin 6 (windowList, windowAdded, windowRemoved). Checks what it pushes and
// where, on start and on every window added, removed and retitled.
//
//   gjs kwin_script_model.js desktop/kwin/sonarel-windows.js
const {GLib} = imports.gi;
const System = imports.system;

const [scriptPath] = ARGV;
const template = new TextDecoder().decode(GLib.file_get_contents(scriptPath)[1]);
let failures = 0;

function check(condition, what) {
    if (!condition) {
        failures++;
        printerr(`FAIL: ${what}`);
    }
}

function same(actual, expected, what) {
    const a = JSON.stringify(actual), e = JSON.stringify(expected);
    check(a === e, `${what}: ${a} != ${e}`);
}

class Signal {
    constructor() {
        this.handlers = [];
    }

    connect(handler) {
        this.handlers.push(handler);
    }

    emit(...args) {
        for (const handler of this.handlers)
            handler(...args);
    }
}

// KWin 5.27 gives resourceClass as a byte array, which String() reads.
class Bytes {
    constructor(text) {
        this.text = text;
    }

    toString() {
        return this.text;
    }
}

function makeWindow(generation, pid, caption, resourceClass, flags = {}) {
    return {
        pid,
        caption,
        resourceClass: generation === 5 ? new Bytes(resourceClass) : resourceClass,
        normalWindow: flags.normal ?? true,
        dialog: flags.dialog ?? false,
        specialWindow: flags.special ?? false,
        minimized: flags.minimized ?? false,
        captionChanged: new Signal(),
    };
}

function runScript(generation, windows) {
    const workspace = generation === 5
        ? {clientList: () => windows.slice(), clientAdded: new Signal(), clientRemoved: new Signal()}
        : {windowList: () => windows.slice(), windowAdded: new Signal(), windowRemoved: new Signal()};
    const pushes = [];
    const callDBus = (...args) => pushes.push(args);
    const script = template.replace('"@SONAREL_BUS_NAME@"', '":1.42"')
        .replace('"@SONAREL_OBJECT_PATH@"', '"/org/sonarel/KWinWindows"');
    check(!script.includes('@SONAREL_'), 'every placeholder is replaced');
    new Function('workspace', 'callDBus', script)(workspace, callDBus);
    const added = generation === 5 ? workspace.clientAdded : workspace.windowAdded;
    const removed = generation === 5 ? workspace.clientRemoved : workspace.windowRemoved;
    return {pushes, added, removed};
}

const describe = (pid, title, cls, extra = {}) => ({
    pid, title, class: cls, normal: extra.normal ?? true, dialog: extra.dialog ?? false,
    special: extra.special ?? false, minimized: extra.minimized ?? false,
});

for (const generation of [5, 6]) {
    const name = `KWin ${generation}`;
    const meet = makeWindow(generation, 100, 'Weekly sync', 'meet');
    const panel = makeWindow(generation, 5, 'Panel', 'plasmashell', {normal: false, special: true});
    const windows = [meet, panel];
    const {pushes, added, removed} = runScript(generation, windows);

    same(pushes.length, 1, `${name}: one push on start`);
    const [service, path, iface, method, json] = pushes[0];
    same([service, path, iface, method], [':1.42', '/org/sonarel/KWinWindows', 'org.sonarel.KWinWindows1', 'Push'],
        `${name}: pushed to the helper`);
    same(JSON.parse(json), [describe(100, 'Weekly sync', 'meet'),
        describe(5, 'Panel', 'plasmashell', {normal: false, special: true})], `${name}: the list on start`);

    const dialog = makeWindow(generation, 200, 'Share screen', 'meet', {normal: false, dialog: true, minimized: true});
    windows.push(dialog);
    added.emit(dialog);
    same(JSON.parse(pushes[1][4]).map(w => w.title), ['Weekly sync', 'Panel', 'Share screen'],
        `${name}: a window added`);
    same(JSON.parse(pushes[1][4])[2], describe(200, 'Share screen', 'meet', {normal: false, dialog: true,
        minimized: true}), `${name}: a dialog's flags`);

    dialog.caption = 'Sharing';
    dialog.captionChanged.emit();
    same(JSON.parse(pushes[2][4])[2].title, 'Sharing', `${name}: an added window retitled`);
    meet.caption = 'Weekly sync \u2014 "quoted"';
    meet.captionChanged.emit();
    same(JSON.parse(pushes[3][4])[0].title, 'Weekly sync \u2014 "quoted"', `${name}: a first window retitled`);

    // KWin signals the removal while the window is still listed.
    removed.emit(meet);
    same(JSON.parse(pushes[4][4]).map(w => w.pid), [5, 200], `${name}: a window removed`);
    same(pushes.length, 5, `${name}: one push per change`);
}

if (failures > 0)
    System.exit(1);
print('kwin script model: both generations pass');
