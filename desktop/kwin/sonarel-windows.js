// KWin script of the Sonarel helper: pushes the list of windows to the helper
// that loaded it, whenever a window is added, removed or retitled. The helper
// writes its own bus name and object path over the two placeholders below
// before loading the script, and refuses a push from anyone but KWin.
//
// Runs on KWin 5.27 (workspace.clientList, clientAdded, clientRemoved) and
// KWin 6 (workspace.windowList, windowAdded, windowRemoved).
"use strict";

const helper = "@SONAREL_BUS_NAME@";
const helperPath = "@SONAREL_OBJECT_PATH@";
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

// A window being removed may still be in the list while its signal runs.
function push(leaving) {
    const windows = [];
    for (const window of listed()) {
        if (window !== leaving) windows.push(describe(window));
    }
    callDBus(helper, helperPath, helperInterface, "Push", JSON.stringify(windows));
}

function watch(window) {
    window.captionChanged.connect(() => push(null));
}

for (const window of listed()) watch(window);
added.connect((window) => {
    watch(window);
    push(null);
});
removed.connect((window) => push(window));
push(null);
