// Leafshade's panel as one of the shell's own popovers. A plain script like
// bridge.js: the legacy loader reads its top-level `var`s, and the build
// appends an export for the module form.
//
// On GNOME's Wayland the panel is a Wayland window of Leafshade's, which
// cannot place itself: it is told from the client's other windows by its
// title, and put just below the top-bar indicator, centred on it, on the
// indicator's monitor and inside that monitor's work area, above other
// windows; it is placed again whenever it changes size (the schedule
// opening). Leafshade's windows, the XWayland panel's too, are kept out of
// Alt+Tab and the dash, and a press anywhere outside them (the desktop and
// the top bar included, the indicator itself excepted: it toggles the panel)
// asks the open panel to close, as the shell's own menus close.

var PANEL_TITLE = 'Leafshade';

var LeafshadePanel = class LeafshadePanel {
    // `gi` as for LeafshadeBridge; `isClientWindow(window)` tells
    // Leafshade's windows; `indicator()` is the top-bar indicator's actor,
    // or null while it is not shown.
    constructor(gi, isClientWindow, indicator) {
        this._gi = gi;
        this._isClientWindow = isClientWindow;
        this._indicator = indicator;
        this._windows = new Map();
        this._signals = [];
        this._pressId = 0;
        this._patched = [];

        this._connect(global.display, 'window-created', (display, window) => this._watch(window));
        for (const actor of global.get_window_actors())
            this._watch(actor.meta_window);
        this._keepOutOfWindowLists();
    }

    destroy() {
        for (const [object, prototype, name, original] of this._patched)
            object[prototype][name] = original;
        this._patched = [];
        this._stopWatchingPresses();
        for (const [window, ids] of this._windows) {
            for (const id of ids)
                window.disconnect(id);
        }
        this._windows.clear();
        for (const [object, id] of this._signals)
            object.disconnect(id);
        this._signals = [];
    }

    // The open panel's frame, [x, y, width, height] in logical pixels; all
    // 0 while none is open.
    geometry() {
        const [panel] = this._openPanels();
        if (!panel)
            return [0, 0, 0, 0];
        const frame = panel.get_frame_rect();
        return [frame.x, frame.y, frame.width, frame.height];
    }

    // The client changed: windows seen before may be its now.
    refresh() {
        for (const actor of global.get_window_actors())
            this._watch(actor.meta_window);
        for (const window of this._windows.keys())
            this._adopt(window);
    }

    _connect(object, signal, handler) {
        this._signals.push([object, object.connect(signal, handler)]);
    }

    _watch(window) {
        if (!window || this._windows.has(window))
            return;
        const ids = [
            window.connect('notify::title', () => this._adopt(window)),
            window.connect('shown', () => this._adopt(window)),
            window.connect('size-changed', () => this._place(window)),
            window.connect('unmanaged', () => {
                for (const id of this._windows.get(window) ?? [])
                    window.disconnect(id);
                this._windows.delete(window);
                this._updatePresses();
            }),
        ];
        this._windows.set(window, ids);
        this._adopt(window);
    }

    _isPanel(window) {
        const {Meta} = this._gi;
        return this._isClientWindow(window) && window.get_title() === PANEL_TITLE &&
            window.get_window_type() === Meta.WindowType.NORMAL && !window.get_transient_for();
    }

    // Leafshade's own Wayland panel: the shell places it.
    _isPlacedHere(window) {
        const {Meta} = this._gi;
        return this._isPanel(window) && window.get_client_type() === Meta.WindowClientType.WAYLAND;
    }

    _adopt(window) {
        if (this._isPlacedHere(window)) {
            if (!window.is_above())
                window.make_above();
            this._place(window);
            // Opened at the user's request (the indicator, a command): it
            // takes the keyboard, as a menu does.
            if (window.showing_on_its_workspace() && !window.has_focus())
                window.activate(global.get_current_time());
        }
        this._updatePresses();
    }

    _place(window) {
        if (!this._isPlacedHere(window))
            return;
        const indicator = this._indicator();
        if (!indicator)
            return;
        const {Main} = this._gi;
        const [ix, iy] = indicator.get_transformed_position();
        const [iw, ih] = indicator.get_transformed_size();
        const monitor = Main.layoutManager.findIndexForActor(indicator);
        const area = Main.layoutManager.getWorkAreaForMonitor(monitor);
        const frame = window.get_frame_rect();
        const clamp = (value, low, high) => Math.max(low, Math.min(value, high));
        const x = clamp(Math.round(ix + iw / 2 - frame.width / 2), area.x, area.x + area.width - frame.width);
        const y = clamp(Math.round(iy + ih), area.y, Math.max(area.y, area.y + area.height - frame.height));
        if (frame.x !== x || frame.y !== y)
            window.move_frame(false, x, y);
    }

    // Alt+Tab and the window switchers list what the display's tab list
    // holds; the dash, the running applications. Neither is told of
    // Leafshade's windows.
    _keepOutOfWindowLists() {
        const {Meta, Shell} = this._gi;
        const self = this;
        const getTabList = Meta.Display.prototype.get_tab_list;
        this._patched.push([Meta.Display, 'prototype', 'get_tab_list', getTabList]);
        Meta.Display.prototype.get_tab_list = function (...args) {
            return getTabList.apply(this, args).filter(window => !self._isClientWindow(window));
        };
        const getRunning = Shell.AppSystem.prototype.get_running;
        this._patched.push([Shell.AppSystem, 'prototype', 'get_running', getRunning]);
        Shell.AppSystem.prototype.get_running = function (...args) {
            return getRunning.apply(this, args).filter(app => {
                const windows = app.get_windows();
                return windows.length === 0 || !windows.every(window => self._isClientWindow(window));
            });
        };
    }

    _openPanels() {
        return [...this._windows.keys()].filter(window => this._isPanel(window) && window.showing_on_its_workspace());
    }

    // Presses are watched while a panel is open, and only then.
    _updatePresses() {
        if (this._openPanels().length === 0)
            this._stopWatchingPresses();
        else if (!this._pressId)
            this._pressId = global.stage.connect('captured-event', (stage, event) => this._pressed(event));
    }

    _stopWatchingPresses() {
        if (this._pressId)
            global.stage.disconnect(this._pressId);
        this._pressId = 0;
    }

    _pressed(event) {
        const {Clutter} = this._gi;
        const type = event.type();
        if (type !== Clutter.EventType.BUTTON_PRESS && type !== Clutter.EventType.TOUCH_BEGIN)
            return Clutter.EVENT_PROPAGATE;
        const [x, y] = event.get_coords();
        const inside = (rect) => x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
        // A press in any of Leafshade's windows (the panel, its menus and
        // choosers) is the panel's own.
        for (const actor of global.get_window_actors()) {
            const window = actor.meta_window;
            if (this._isClientWindow(window) && window.showing_on_its_workspace() && inside(window.get_frame_rect()))
                return Clutter.EVENT_PROPAGATE;
        }
        const indicator = this._indicator();
        if (indicator) {
            const [ix, iy] = indicator.get_transformed_position();
            const [iw, ih] = indicator.get_transformed_size();
            if (inside({x: ix, y: iy, width: iw, height: ih}))
                return Clutter.EVENT_PROPAGATE;
        }
        for (const window of this._openPanels())
            window.delete(global.get_current_time());
        return Clutter.EVENT_PROPAGATE;
    }
};
