// Runs the helper's KWin script (desktop/kwin/sonarel-windows.js) under gjs
// against a model of KWin's scripting API, in both generations: KWin 5.27
// (clientList, clientAdded, clientRemoved; resourceClass a byte array) and
// KWin 6 (windowList, windowAdded, windowRemoved). Checks what it pushes and
// where, on start and on every window added, removed and retitled; that it
// asks the bus whether the helper is there before it pushes, one question at
// a time; and that it lets go of every signal once the helper is gone.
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

    disconnect(handler) {
        const at = this.handlers.indexOf(handler);
        if (at < 0)
            throw new Error('disconnecting a handler never connected');
        this.handlers.splice(at, 1);
    }

    emit(...args) {
        for (const handler of this.handlers.slice())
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

const SECRET = '0123456789abcdef0123456789abcdef';

// The script in a model of KWin: callDBus records each call; a question to
// the bus waits until the test answers it (KWin calls back asynchronously,
// and only on a reply).
function runScript(generation, windows) {
    const workspace = generation === 5
        ? {clientList: () => windows.slice(), clientAdded: new Signal(), clientRemoved: new Signal()}
        : {windowList: () => windows.slice(), windowAdded: new Signal(), windowRemoved: new Signal()};
    const clock = {now: 1000};
    const model = {
        pushes: [], questions: [], clock,
        added: generation === 5 ? workspace.clientAdded : workspace.windowAdded,
        removed: generation === 5 ? workspace.clientRemoved : workspace.windowRemoved,
        // Answers the oldest question still open.
        answer(owned) {
            const question = this.questions.find(q => !q.answered);
            question.answered = true;
            question.callback(owned);
        },
        open() {
            return this.questions.filter(q => !q.answered).length;
        },
        lastList() {
            return JSON.parse(this.pushes[this.pushes.length - 1][5]);
        },
    };
    const callDBus = (...args) => {
        if (args[3] === 'NameHasOwner') {
            same(args.slice(0, 5), ['org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                'NameHasOwner', ':1.42'], 'asks the bus about the helper\'s name');
            model.questions.push({callback: args[5], answered: false});
        } else {
            model.pushes.push(args);
        }
    };
    const script = template.replace('"@SONAREL_BUS_NAME@"', '":1.42"')
        .replace('"@SONAREL_OBJECT_PATH@"', '"/org/sonarel/KWinWindows"')
        .replace('"@SONAREL_PUSH_SECRET@"', `"${SECRET}"`);
    check(!script.includes('@SONAREL_'), 'every placeholder is replaced');
    const fakeDate = {now: () => clock.now};
    new Function('workspace', 'callDBus', 'Date', script)(workspace, callDBus, fakeDate);
    return model;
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
    const kwin = runScript(generation, windows);

    same([kwin.open(), kwin.pushes.length], [1, 0], `${name}: on start, the bus is asked before any push`);
    kwin.answer(true);
    same(kwin.pushes.length, 1, `${name}: one push once the helper is there`);
    const [service, path, iface, method, secret] = kwin.pushes[0];
    same([service, path, iface, method, secret],
        [':1.42', '/org/sonarel/KWinWindows', 'org.sonarel.KWinWindows1', 'Push', SECRET],
        `${name}: pushed to the helper with its secret`);
    same(kwin.lastList(), [describe(100, 'Weekly sync', 'meet'),
        describe(5, 'Panel', 'plasmashell', {normal: false, special: true})], `${name}: the list on start`);

    const dialog = makeWindow(generation, 200, 'Share screen', 'meet', {normal: false, dialog: true, minimized: true});
    windows.push(dialog);
    kwin.added.emit(dialog);
    kwin.answer(true);
    same(kwin.lastList().map(w => w.title), ['Weekly sync', 'Panel', 'Share screen'], `${name}: a window added`);
    same(kwin.lastList()[2], describe(200, 'Share screen', 'meet', {normal: false, dialog: true, minimized: true}),
        `${name}: a dialog's flags`);

    dialog.caption = 'Sharing';
    dialog.captionChanged.emit();
    kwin.answer(true);
    same(kwin.lastList()[2].title, 'Sharing', `${name}: an added window retitled`);
    meet.caption = 'Weekly sync \u2014 "quoted"';
    meet.captionChanged.emit();
    kwin.answer(true);
    same(kwin.lastList()[0].title, 'Weekly sync \u2014 "quoted"', `${name}: a first window retitled`);
    same(kwin.pushes.length, 4, `${name}: one push per change`);

    // Titles changing fast: one question at a time, and the push after its
    // answer holds every change made meanwhile.
    for (let i = 0; i < 50; i++) {
        meet.caption = `Tick ${i}`;
        meet.captionChanged.emit();
    }
    same(kwin.open(), 1, `${name}: one question in flight for many changes`);
    kwin.answer(true);
    same([kwin.pushes.length, kwin.lastList()[0].title], [5, 'Tick 49'], `${name}: changes coalesced in one push`);

    // KWin signals the removal while the window is still listed, and the
    // push comes after the bus's answer, when it may be listed still.
    kwin.removed.emit(meet);
    kwin.answer(true);
    same(kwin.lastList().map(w => w.pid), [5, 200], `${name}: a window removed`);
    windows.splice(windows.indexOf(meet), 1);
    same(meet.captionChanged.handlers.length, 0, `${name}: a removed window's title no longer watched`);

    // A question KWin never answers (a failed call) does not stop pushes.
    dialog.captionChanged.emit();
    kwin.clock.now += 6000;
    dialog.caption = 'Late';
    dialog.captionChanged.emit();
    same(kwin.open(), 2, `${name}: a lost question is asked again`);
    kwin.questions[kwin.questions.length - 1].answered = true;
    kwin.questions[kwin.questions.length - 1].callback(true);
    same(kwin.lastList()[1].title, 'Late', `${name}: pushed after the new question's answer`);
    const pushed = kwin.pushes.length;
    kwin.answer(true);
    same(kwin.pushes.length, pushed, `${name}: the lost question's late answer is passed over`);

    // The helper gone: no push, and the script lets go of every signal.
    dialog.captionChanged.emit();
    kwin.answer(false);
    same(kwin.pushes.length, pushed, `${name}: no push once the helper's name has no owner`);
    same([kwin.added.handlers.length, kwin.removed.handlers.length, panel.captionChanged.handlers.length,
        dialog.captionChanged.handlers.length], [0, 0, 0, 0], `${name}: every signal disconnected`);
    const other = makeWindow(generation, 300, 'Another', 'x');
    windows.push(other);
    kwin.added.emit(other);
    same([kwin.open(), kwin.pushes.length, other.captionChanged.handlers.length], [0, pushed, 0],
        `${name}: inert afterwards`);
}

if (failures > 0)
    System.exit(1);
print('kwin script model: both generations pass');
