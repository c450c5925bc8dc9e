
export default class SonarelWindowsExtension extends Extension {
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
