// Which monitors a full-screen window is in front on, for Leafshade's pause
// while a film or a game fills the screen. A plain script like bridge.js:
// the legacy loader reads its top-level `var`s, and the build appends an
// export for the module form.
//
// A monitor counts when the window in front on it (the focused one where it
// is there, else the topmost shown one) is full screen. Leafshade's own
// windows never count: they are what is being paused. Monitors are named by
// their connectors ("DP-1"), as XWayland names its outputs after them.

var LeafshadeFullScreen = class LeafshadeFullScreen {
    // `gi` as for LeafshadeBridge; `isClientWindow(window)` tells
    // Leafshade's own windows; `changed(connectors)` is called with the new
    // list each time it changes.
    constructor(gi, isClientWindow, changed) {
        this._gi = gi;
        this._isClientWindow = isClientWindow;
        this._changed = changed;
        this._connectors = [];
        this._monitorConnectors = [];
        this._signals = [];
        this._windowSignals = new Map();
        this._updateId = 0;

        const {Main} = gi;
        this._connect(global.display, 'notify::focus-window', () => this._queueUpdate());
        this._connect(global.display, 'restacked', () => this._queueUpdate());
        this._connect(global.display, 'in-fullscreen-changed', () => this._queueUpdate());
        this._connect(global.display, 'window-created', (display, window) => this._watchWindow(window));
        this._connect(global.workspace_manager, 'active-workspace-changed', () => this._queueUpdate());
        this._connect(Main.layoutManager, 'monitors-changed', () => this._readConnectors());
        for (const actor of global.get_window_actors())
            this._watchWindow(actor.meta_window);
        this._readConnectors();
    }

    destroy() {
        if (this._updateId)
            this._gi.GLib.source_remove(this._updateId);
        this._updateId = 0;
        for (const [object, id] of this._signals)
            object.disconnect(id);
        this._signals = [];
        for (const [window, ids] of this._windowSignals) {
            for (const id of ids)
                window.disconnect(id);
        }
        this._windowSignals.clear();
        this._changed = () => {};
    }

    // Asks again: which windows count changed.
    refresh() {
        this._queueUpdate();
    }

    // The connectors of the monitors with a full-screen window in front.
    get connectors() {
        return this._connectors;
    }

    _connect(object, signal, handler) {
        this._signals.push([object, object.connect(signal, handler)]);
    }

    _watchWindow(window) {
        if (!window || this._windowSignals.has(window))
            return;
        const ids = [
            window.connect('notify::fullscreen', () => this._queueUpdate()),
            window.connect('notify::minimized', () => this._queueUpdate()),
            // A window moved to another monitor takes its state with it.
            window.connect('position-changed', () => this._queueUpdate()),
            window.connect('unmanaged', () => {
                for (const id of this._windowSignals.get(window) ?? [])
                    window.disconnect(id);
                this._windowSignals.delete(window);
                this._queueUpdate();
            }),
        ];
        this._windowSignals.set(window, ids);
        this._queueUpdate();
    }

    // Many changes come in a burst (a window going full screen restacks,
    // moves and changes its state): one answer once they settled.
    _queueUpdate() {
        const {GLib} = this._gi;
        if (this._updateId)
            return;
        this._updateId = GLib.idle_add(GLib.PRIORITY_DEFAULT_IDLE, () => {
            this._updateId = 0;
            this._update();
            return GLib.SOURCE_REMOVE;
        });
    }

    // The monitors' connectors by monitor index, from the shell's display
    // configuration.
    _readConnectors() {
        const {Gio, GLib, Meta} = this._gi;
        Gio.DBus.session.call('org.gnome.Mutter.DisplayConfig', '/org/gnome/Mutter/DisplayConfig',
            'org.gnome.Mutter.DisplayConfig', 'GetCurrentState', null, null, Gio.DBusCallFlags.NONE, -1, null,
            (bus, result) => {
                let connectors = [];
                try {
                    const [, monitors] = bus.call_finish(result).deepUnpack();
                    const manager = global.backend?.get_monitor_manager?.() ?? Meta.MonitorManager.get();
                    for (const [[connector]] of monitors) {
                        const index = manager.get_monitor_for_connector(connector);
                        if (index >= 0)
                            connectors[index] = connector;
                    }
                } catch (error) {
                    connectors = [];
                }
                this._monitorConnectors = connectors;
                this._queueUpdate();
            });
    }

    _update() {
        const {Meta} = this._gi;
        const workspace = global.workspace_manager.get_active_workspace();
        const shown = global.display.sort_windows_by_stacking(workspace.list_windows())
            .filter(window => window.showing_on_its_workspace() && !this._isClientWindow(window));
        const focus = global.display.focus_window;
        const front = new Map();
        // Topmost last: each monitor keeps the last it saw.
        for (const window of shown) {
            if (window.get_window_type() === Meta.WindowType.DESKTOP)
                continue;
            front.set(window.get_monitor(), window);
        }
        if (focus && shown.includes(focus))
            front.set(focus.get_monitor(), focus);
        const connectors = [];
        for (const [monitor, window] of front) {
            const connector = this._monitorConnectors[monitor];
            if (window.is_fullscreen() && connector)
                connectors.push(connector);
        }
        connectors.sort();
        if (connectors.join('\n') === this._connectors.join('\n'))
            return;
        this._connectors = connectors;
        this._changed(connectors);
    }
};
