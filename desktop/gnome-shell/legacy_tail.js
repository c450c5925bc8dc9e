
/* exported init */
function init() {
    return new SonarelWindowsExtension();
}
