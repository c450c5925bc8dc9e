// KWin script of the Sonarel helper: pushes the list of windows to the helper
// that loaded it, whenever a window is added, removed or retitled. The helper
// writes its own bus name, object path and a secret over the placeholders
// below before loading the script; it refuses a push from anyone but KWin,
// and one without the secret.
//
// Before each push the script asks the bus whether the helper's connection
// is still there. Once it is gone (the helper was killed before it could
// unload the script), the script disconnects from every signal it took and
// does nothing more.
//
// Runs on KWin 5.27 (workspace.clientList, clientAdded, clientRemoved) and
// KWin 6 (workspace.windowList, windowAdded, windowRemoved).
"use strict";

const helper = "@SONAREL_BUS_NAME@";
const helperPath = "@SONAREL_OBJECT_PATH@";
const secret = "@SONAREL_PUSH_SECRET@";
const helperInterface = "org.sonarel.KWinWindows1";

const modern = typeof workspace.windowList === "function";
const listed = () => (modern ? workspace.windowList() : workspace.clientList());
const added = modern ? workspace.windowAdded : workspace.clientAdded;
const removed = modern ? workspace.windowRemoved : workspace.clientRemoved;

// Only what the helper reports or needs to choose the windows it reports.
// resourceClass is a byte array on 5.27: String() makes it text.
function describe(window) {
    return {
        pid: window.pid,
        title: String(window.caption),
        class: String(window.resourceClass),
        normal: Boolean(window.normalWindow),
        dialog: Boolean(window.dialog),
        special: Boolean(window.specialWindow),
        minimized: Boolean(window.minimized),
    };
}

let inert = false;
let askedAt = null; // when the question to the bus under way was asked
// KWin calls back only on an answer: a question unanswered this long (ms)
// is taken for lost.
const lostAfter = 5000;
let leaving = []; // windows removed since the last push, maybe still listed

function push() {
    const windows = [];
    for (const window of listed()) {
        if (!leaving.includes(window)) windows.push(describe(window));
    }
    leaving = [];
    callDBus(helper, helperPath, helperInterface, "Push", secret, JSON.stringify(windows));
}

// One question at a time: changes made while it is under way are all in the
// one push that follows its answer.
function changed() {
    if (inert || (askedAt !== null && Date.now() - askedAt < lostAfter)) return;
    const asked = Date.now();
    askedAt = asked;
    callDBus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", helper,
        (owned) => {
            if (askedAt !== asked || inert) return;
            askedAt = null;
            if (owned) push();
            else stop();
        });
}

const titleWatches = new Map(); // window -> its captionChanged handler

function watch(window) {
    const handler = () => changed();
    titleWatches.set(window, handler);
    window.captionChanged.connect(handler);
}

function unwatch(window) {
    const handler = titleWatches.get(window);
    if (handler === undefined) return;
    titleWatches.delete(window);
    window.captionChanged.disconnect(handler);
}

function onAdded(window) {
    watch(window);
    changed();
}

function onRemoved(window) {
    unwatch(window);
    leaving.push(window);
    changed();
}

function stop() {
    inert = true;
    added.disconnect(onAdded);
    removed.disconnect(onRemoved);
    for (const window of [...titleWatches.keys()]) unwatch(window);
    leaving = [];
}

for (const window of listed()) watch(window);
added.connect(onAdded);
removed.connect(onRemoved);
changed();
