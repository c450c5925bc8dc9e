
class SonarelWindowsExtension {
    enable() {
        this._service = new SonarelWindowService();
        this._service.enable();
    }

    disable() {
        if (this._service)
            this._service.disable();
        this._service = null;
    }
}

/* exported init */
function init() {
    return new SonarelWindowsExtension();
}
