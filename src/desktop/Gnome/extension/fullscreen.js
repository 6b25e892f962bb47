// Which monitors a full-screen window is in front on, for Leafshade's pause
// while a film or a game fills the screen. A plain script like bridge.js:
// the legacy loader reads its top-level `var`s, and the build appends an
// export for the module form.
//
// A monitor counts when the window in front on it (the focused one where it
// is there, else the topmost shown one) is full screen. Leafshade's own
// windows never count: they are what is being paused. Monitors are told by
// their rectangles in the shell's logical pixels: XWayland names its outputs
// on its own (XWAYLAND0), and lays them out in the same pixels.

var LeafshadeFullScreen = class LeafshadeFullScreen {
    // `gi` as for LeafshadeBridge; `isClientWindow(window)` tells
    // Leafshade's own windows; `changed(monitors)` is called with the new
    // list each time it changes.
    constructor(gi, isClientWindow, changed) {
        this._gi = gi;
        this._isClientWindow = isClientWindow;
        this._changed = changed;
        this._monitors = [];
        this._signals = [];
        this._windowSignals = new Map();
        this._updateId = 0;

        const {Main} = gi;
        this._connect(global.display, 'notify::focus-window', () => this._queueUpdate());
        this._connect(global.display, 'restacked', () => this._queueUpdate());
        this._connect(global.display, 'in-fullscreen-changed', () => this._queueUpdate());
        this._connect(global.display, 'window-created', (display, window) => this._watchWindow(window));
        // A window made full screen on another monitor enters it after its
        // state changed.
        this._connect(global.display, 'window-entered-monitor', () => this._queueUpdate());
        this._connect(global.display, 'window-left-monitor', () => this._queueUpdate());
        this._connect(global.workspace_manager, 'active-workspace-changed', () => this._queueUpdate());
        this._connect(Main.layoutManager, 'monitors-changed', () => this._queueUpdate());
        for (const actor of global.get_window_actors())
            this._watchWindow(actor.meta_window);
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

    // The monitors with a full-screen window in front, as [x, y, width,
    // height] in logical pixels, in the shell's order.
    get monitors() {
        return this._monitors;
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
            window.connect('size-changed', () => this._queueUpdate()),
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
        const monitors = this._gi.Main.layoutManager.monitors
            .filter(monitor => front.get(monitor.index)?.is_fullscreen())
            .map(monitor => [monitor.x, monitor.y, monitor.width, monitor.height]);
        if (JSON.stringify(monitors) === JSON.stringify(this._monitors))
            return;
        this._monitors = monitors;
        this._changed(monitors);
    }
};
