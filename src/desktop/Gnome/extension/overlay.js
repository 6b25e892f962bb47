// Leafshade's overlay as the shell draws it: per monitor a layer of top
// chrome above every window, full-screen ones, popups and the overview,
// showing the tile Leafshade rendered for that monitor's scale, one tile
// pixel per screen pixel. A plain script like bridge.js: the legacy loader
// reads its top-level `var`s, and the build appends an export for the module
// form.
//
// The tile comes from Leafshade as a sealed memory file (the bus carries its
// descriptor, not its bytes): edge × edge pixels, 4 bytes each, premultiplied
// B, G, R, A, the intensity already in them, row 0 at the top. The grid of
// tiles is anchored at the monitor's bottom-left corner; a tile crossing the
// top or right edge is cut there.
//
// The shell's screenshots (Shell.Screenshot, which its screenshot tool and
// its org.gnome.Shell.Screenshot service use) are taken with the layers
// hidden, and the layers come back as soon as the picture is taken.
// Screencasts through PipeWire still show them: the shell has no way to
// leave an actor out of a stream.
//
// Never both: while Leafshade's overlay windows on XWayland (which it draws
// without the extension, and closes as the extension comes) are still on
// the screen, no layer shows; the layers come the frame those windows go.

// Edge of one tile in logical pixels, whatever the scale.
var TILE_POINTS = 256;
// Bytes per pixel of the tiles Leafshade sends.
var TILE_PIXEL_BYTES = 4;
// 256 points at a scale of 16: no monitor comes near.
var TILE_EDGE_LIMIT = 4096;
// No screenshot takes this long; a layer is never left hidden for good.
var CAPTURE_RESTORE_MILLISECONDS = 5000;
// The title of Leafshade's overlay windows on XWayland.
var WINDOW_TITLE = 'Leafshade overlay';
// Shell.Screenshot's calls that capture the stage or part of it.
var CAPTURE_METHODS = ['screenshot', 'screenshot_area', 'screenshot_window', 'screenshot_stage_to_content'];

var LeafshadeOverlay = class LeafshadeOverlay {
    // `gi` as for LeafshadeBridge; `clientPid`: Leafshade's process;
    // `onMonitorsChanged` is called after the shell's monitors changed
    // (every layer is gone by then).
    constructor(gi, clientPid, onMonitorsChanged) {
        this._gi = gi;
        this._clientPid = clientPid;
        this._waitedFor = new Map();
        this._layers = new Map();
        this._onMonitorsChanged = onMonitorsChanged;
        this._isUnredirectDisabled = false;
        this._captureDepth = 0;
        this._patched = [];
        const {Main} = gi;
        this._monitorsId = Main.layoutManager.connect('monitors-changed', () => {
            this.clear();
            this._onMonitorsChanged();
        });
        this._patchScreenshots();
    }

    destroy() {
        this._gi.Main.layoutManager.disconnect(this._monitorsId);
        for (const [actor, id] of this._waitedFor)
            actor.disconnect(id);
        this._waitedFor.clear();
        for (const [proto, name, original] of this._patched)
            proto[name] = original;
        this._patched = [];
        this.clear();
    }

    // The monitors as [x, y, width, height, scale], in logical pixels, in
    // the shell's order; a layer names its monitor by the index here.
    monitors() {
        return this._gi.Main.layoutManager.monitors.map(monitor =>
            [monitor.x, monitor.y, monitor.width, monitor.height, monitor.geometry_scale]);
    }

    // Makes layer `id` on `monitor`, hidden, or gives it new pixels in
    // place. Throws when the monitor or the tile is not what it should be.
    setTile(id, monitorIndex, fd, edge) {
        const {GLib} = this._gi;
        let bytes;
        try {
            const file = GLib.MappedFile.new(`/proc/self/fd/${fd}`, false);
            bytes = file.get_bytes();
        } finally {
            GLib.close(fd);
        }
        if (!edge || edge > TILE_EDGE_LIMIT || bytes.get_size() !== edge * edge * TILE_PIXEL_BYTES)
            throw new Error(`The tile holds ${bytes.get_size()} bytes, not ${edge} × ${edge} pixels`);
        const monitor = this._gi.Main.layoutManager.monitors[monitorIndex];
        if (!monitor)
            throw new Error(`There is no monitor ${monitorIndex}`);
        const image = this._image(bytes, edge, this._squareSize(edge));
        const layer = this._layers.get(id);
        if (layer && layer.monitor === monitor) {
            for (const child of layer.actor.get_children())
                child.set_content(image);
            return;
        }
        if (layer)
            this._destroyLayer(id);
        this._layers.set(id, {monitor, actor: this._makeLayer(monitor, image, this._squareSize(edge))});
    }

    setShown(id, shown) {
        const layer = this._layers.get(id);
        if (!layer)
            return false;
        layer.isShown = shown;
        if (shown)
            this._showLayers();
        else
            layer.actor.hide();
        this._updateUnredirect();
        return true;
    }

    // Shows the layers meant to be shown, unless a screenshot is being
    // taken or Leafshade's windows are still there.
    _showLayers() {
        if (this._captureDepth > 0 || this._waitForWindows())
            return;
        for (const layer of this._layers.values()) {
            if (layer.isShown)
                layer.actor.show();
        }
    }

    // Whether Leafshade's overlay windows are on the screen; each one's
    // going tries again.
    _waitForWindows() {
        const windows = global.get_window_actors().filter(actor => {
            const window = actor.get_meta_window();
            return window && window.get_title() === WINDOW_TITLE &&
                (window.get_pid() <= 0 || window.get_pid() === this._clientPid);
        });
        for (const actor of windows) {
            if (!this._waitedFor.has(actor)) {
                this._waitedFor.set(actor, actor.connect('destroy', () => {
                    this._waitedFor.delete(actor);
                    this._showLayers();
                }));
            }
        }
        return windows.length > 0;
    }

    remove(id) {
        const existed = this._layers.has(id);
        this._destroyLayer(id);
        this._updateUnredirect();
        return existed;
    }

    clear() {
        for (const id of [...this._layers.keys()])
            this._destroyLayer(id);
        this._updateUnredirect();
    }

    _destroyLayer(id) {
        const layer = this._layers.get(id);
        if (!layer)
            return;
        this._layers.delete(id);
        this._gi.Main.layoutManager.removeChrome(layer.actor);
        layer.actor.destroy();
    }

    // The edge of a tile of `edge` pixels in the stage's units: logical
    // pixels where the shell lays monitors out by their logical size (a
    // Wayland session scaling the framebuffer, as GNOME 48 does by
    // default), device pixels where it lays them out by their pixels (X11
    // sessions, and Wayland without that feature).
    _squareSize(edge) {
        const {Gio, Meta} = this._gi;
        if (!Meta.is_wayland_compositor())
            return edge;
        const features = new Gio.Settings({schema_id: 'org.gnome.mutter'}).get_strv('experimental-features');
        return features.includes('scale-monitor-framebuffer') ? TILE_POINTS : edge;
    }

    _image(bytes, edge, square) {
        const {Cogl, St} = this._gi;
        const image = St.ImageContent.new_with_preferred_size(square, square);
        const format = Cogl.PixelFormat.BGRA_8888_PRE;
        const stride = edge * TILE_PIXEL_BYTES;
        // From GNOME 46 the image wants the stage's graphics context first.
        const context = global.stage.context?.get_backend?.()?.get_cogl_context?.();
        if (context) {
            try {
                image.set_data(context, bytes.get_data(), format, edge, edge, stride);
                return image;
            } catch (error) {
                if (!(error instanceof TypeError))
                    throw error;
            }
        }
        image.set_data(bytes.get_data(), format, edge, edge, stride);
        return image;
    }

    _makeLayer(monitor, image, square) {
        const {Clutter, Shell, Main} = this._gi;
        const actor = new Clutter.Actor({
            name: 'leafshade-overlay',
            reactive: false,
            visible: false,
            x: monitor.x,
            y: monitor.y,
            width: monitor.width,
            height: monitor.height,
            clip_to_allocation: true,
        });
        // Rows from the bottom edge up, so the grid's origin is the
        // bottom-left corner as everywhere else.
        for (let top = monitor.height - square; top > -square; top -= square) {
            for (let left = 0; left < monitor.width; left += square) {
                const tile = new Clutter.Actor({
                    reactive: false,
                    x: left,
                    y: top,
                    width: square,
                    height: square,
                    content_gravity: Clutter.ContentGravity.RESIZE_FILL,
                });
                tile.set_content_scaling_filters(Clutter.ScalingFilter.NEAREST, Clutter.ScalingFilter.NEAREST);
                tile.set_content(image);
                actor.add_child(tile);
            }
        }
        Main.layoutManager.addTopChrome(actor, {affectsInputRegion: false, trackFullscreen: false});
        // The pointer and clicks go to whatever is below.
        Shell.util_set_hidden_from_pick(actor, true);
        return actor;
    }

    // Full-screen windows of an X11 session would otherwise bypass the
    // compositor, and with it the layers above them.
    _updateUnredirect() {
        const {Meta} = this._gi;
        const wanted = [...this._layers.values()].some(layer => layer.isShown);
        if (wanted === this._isUnredirectDisabled)
            return;
        this._isUnredirectDisabled = wanted;
        const compositor = global.compositor;
        if (compositor?.disable_unredirect) {
            if (wanted)
                compositor.disable_unredirect();
            else
                compositor.enable_unredirect();
        } else if (Meta.disable_unredirect_for_display) {
            if (wanted)
                Meta.disable_unredirect_for_display(global.display);
            else
                Meta.enable_unredirect_for_display(global.display);
        }
    }

    // Hides every layer until the returned function is called (once).
    _hideForCapture() {
        if (this._keepsLayersInScreenshots())
            return () => {};
        this._captureDepth++;
        for (const layer of this._layers.values())
            layer.actor.hide();
        const {GLib} = this._gi;
        let done = false;
        const restore = () => {
            if (done)
                return;
            done = true;
            GLib.source_remove(timeout);
            this._captureDepth--;
            this._showLayers();
        };
        const timeout = GLib.timeout_add(GLib.PRIORITY_DEFAULT, CAPTURE_RESTORE_MILLISECONDS, () => {
            restore();
            return GLib.SOURCE_REMOVE;
        });
        return restore;
    }

    // For Leafshade's own tests, which read the screen through the shell's
    // screenshots: while the file the shell's environment names exists, the
    // layers stay in them.
    _keepsLayersInScreenshots() {
        const {GLib} = this._gi;
        const flag = GLib.getenv('LEAFSHADE_TEST_SCREENSHOTS_KEEP_OVERLAY');
        return Boolean(flag) && GLib.file_test(flag, GLib.FileTest.EXISTS);
    }

    // Wraps each capture call of Shell.Screenshot (as the shell sees it,
    // promise-returning or with a callback) so the layers are hidden from
    // the call until its result is there.
    _patchScreenshots() {
        const proto = this._gi.Shell.Screenshot.prototype;
        const overlay = this;
        for (const name of CAPTURE_METHODS) {
            const original = proto[name];
            if (typeof original !== 'function')
                continue;
            this._patched.push([proto, name, original]);
            proto[name] = function (...args) {
                const restore = overlay._hideForCapture();
                const last = args.length - 1;
                const hasCallback = last >= 0 && typeof args[last] === 'function';
                if (hasCallback) {
                    const callback = args[last];
                    args[last] = (...results) => {
                        restore();
                        return callback(...results);
                    };
                }
                let result;
                try {
                    result = original.apply(this, args);
                } catch (error) {
                    restore();
                    throw error;
                }
                if (result && typeof result.then === 'function')
                    result.then(restore, restore);
                else if (!hasCallback)
                    overlay._restoreAfterNextFrame(restore);
                return result;
            };
        }
    }

    // A capture that answers at once has painted what it needed.
    _restoreAfterNextFrame(restore) {
        const {GLib} = this._gi;
        GLib.idle_add(GLib.PRIORITY_LOW, () => {
            restore();
            return GLib.SOURCE_REMOVE;
        });
    }
};
