// Leafshade's side of GNOME Shell, shared by the extension's two forms
// (extension.js of the legacy form for GNOME 43 and 44, of the module form
// for GNOME 45 and later). It is a plain script: the legacy loader reads its
// top-level `var`s, and the build appends an export for the module form.
//
// What it gives Leafshade, over the session bus, under the name
// io.github.leafshade.Leafshade.Shell, object /io/github/leafshade/Leafshade/Shell,
// interface io.github.leafshade.Leafshade.Shell2 (version 3; an incompatible
// change gets a new interface name, Shell3; what a version added is marked):
//
//   property Version u                 3
//   Attach()                           the calling connection becomes the
//                                      client, if it is Leafshade's program
//                                      (below): the indicator shows; its
//                                      windows no longer count as the focus;
//                                      all of it (grabs, indicator) goes when
//                                      that connection leaves the bus. While a
//                                      client is attached, another's Attach
//                                      is refused (AlreadyAttached, whose
//                                      message names the client's process).
//   GrabAccelerator(s) -> u            takes an accelerator ("<Control><Alt>p")
//                                      through the shell's key bindings, for
//                                      the client; 0 when the shell refuses it
//                                      (another binding holds it) or it is not
//                                      a letter with at least two modifiers.
//   UngrabAccelerator(u) -> b          frees one of the client's.
//   GetFocus() -> (b, s)               whether a window has the focus, and its
//                                      application's desktop-file ID
//                                      ("org.gnome.Calculator.desktop"; empty
//                                      when the shell cannot tell). The
//                                      client's own windows are skipped: the
//                                      last other focus is kept.
//   GetIndicatorGeometry() -> (iiii)   the indicator's rectangle as below;
//                                      all 0 while it is not shown.
//   GetPanelGeometry() -> (iiii)       the open panel's rectangle (panel.js),
//                                      all 0 while none is open.
//   GetOverviewActive() -> b           whether the overview is up (it hides
//                                      every other window, Leafshade's too).
//   GetFullScreenMonitors() -> a(iiii) the monitors whose window in front is
//                                      full screen, as rectangles in logical
//                                      screen coordinates (fullscreen.js);
//                                      Leafshade's own windows do not count.
//   signal FocusChanged(b, s)          as GetFocus, on each change.
//   signal AcceleratorActivated(u)     a grabbed accelerator was pressed.
//   signal OverviewChanged(b)
//   signal FullScreenChanged(a(iiii))  as GetFullScreenMonitors, on each change.
//   signal IndicatorActivated(i x, i y, i width, i height)
//                                      the indicator was clicked; its
//                                      rectangle in logical screen coordinates.
//   signal Available()                 to everyone: the client left, so a
//                                      Leafshade refused meanwhile may attach.
//
// The overlay drawn by the shell (version 3; overlay.js tells how):
//   GetMonitors() -> a(iiiid)          the monitors, in logical pixels, and
//                                      each one's scale, in the shell's order.
//   signal MonitorsChanged()           they changed; every layer is gone.
//   SetOverlayTile(u id, i monitor,    makes layer `id` on that monitor,
//       h tile, u edge)                hidden, or gives it the new pixels:
//                                      a sealed memory file of edge × edge
//                                      premultiplied B, G, R, A pixels.
//   SetOverlayShown(u id, b shown) -> b
//   RemoveOverlay(u id) -> b           false: there was no such layer.
//                                      Every layer goes with the client.
//
// Who may use it. Every program of the session can reach the bus, and a bus
// name is anyone's to take, so the client is told by what the system
// vouches for: the bus daemon's process ID of the calling connection, of the
// session's user, whose executable (/proc/PID/exe) is the very file of
// Leafshade's program. The program is named in the file `client-program`
// beside this one, written where the extension is assembled: its path
// relative to the extension's folder as installed (the extension and the
// program come from one prefix, so a package's copies, owned by root, trust
// each other only), or an absolute path in a build tree. Everything but
// Attach, the Version property, GetIndicatorGeometry and GetPanelGeometry
// (what the screen shows anyway) answers the attached client alone (AccessDenied to anyone
// else); the signals but Available are sent to it alone.

var BUS_NAME = 'io.github.leafshade.Leafshade.Shell';
var OBJECT_PATH = '/io/github/leafshade/Leafshade/Shell';
var INTERFACE_VERSION = 3;
var INTERFACE_NAME = 'io.github.leafshade.Leafshade.Shell2';
var ERROR_ALREADY_ATTACHED = 'io.github.leafshade.Leafshade.Shell.Error.AlreadyAttached';
var ERROR_ACCESS_DENIED = 'org.freedesktop.DBus.Error.AccessDenied';

var INTERFACE_XML = `<node>
  <interface name="io.github.leafshade.Leafshade.Shell2">
    <property name="Version" type="u" access="read"/>
    <method name="Attach"/>
    <method name="GrabAccelerator">
      <arg name="accelerator" type="s" direction="in"/>
      <arg name="action" type="u" direction="out"/>
    </method>
    <method name="UngrabAccelerator">
      <arg name="action" type="u" direction="in"/>
      <arg name="released" type="b" direction="out"/>
    </method>
    <method name="GetFocus">
      <arg name="hasFocus" type="b" direction="out"/>
      <arg name="applicationId" type="s" direction="out"/>
    </method>
    <method name="GetIndicatorGeometry">
      <arg name="x" type="i" direction="out"/>
      <arg name="y" type="i" direction="out"/>
      <arg name="width" type="i" direction="out"/>
      <arg name="height" type="i" direction="out"/>
    </method>
    <method name="GetPanelGeometry">
      <arg name="x" type="i" direction="out"/>
      <arg name="y" type="i" direction="out"/>
      <arg name="width" type="i" direction="out"/>
      <arg name="height" type="i" direction="out"/>
    </method>
    <method name="GetOverviewActive">
      <arg name="active" type="b" direction="out"/>
    </method>
    <method name="GetFullScreenMonitors">
      <arg name="monitors" type="a(iiii)" direction="out"/>
    </method>
    <signal name="FocusChanged">
      <arg name="hasFocus" type="b"/>
      <arg name="applicationId" type="s"/>
    </signal>
    <signal name="AcceleratorActivated">
      <arg name="action" type="u"/>
    </signal>
    <signal name="OverviewChanged">
      <arg name="active" type="b"/>
    </signal>
    <signal name="FullScreenChanged">
      <arg name="monitors" type="a(iiii)"/>
    </signal>
    <signal name="Available"/>
    <method name="GetMonitors">
      <arg name="monitors" type="a(iiiid)" direction="out"/>
    </method>
    <method name="SetOverlayTile">
      <arg name="id" type="u" direction="in"/>
      <arg name="monitor" type="i" direction="in"/>
      <arg name="tile" type="h" direction="in"/>
      <arg name="edge" type="u" direction="in"/>
    </method>
    <method name="SetOverlayShown">
      <arg name="id" type="u" direction="in"/>
      <arg name="shown" type="b" direction="in"/>
      <arg name="known" type="b" direction="out"/>
    </method>
    <method name="RemoveOverlay">
      <arg name="id" type="u" direction="in"/>
      <arg name="known" type="b" direction="out"/>
    </method>
    <signal name="MonitorsChanged"/>
    <signal name="IndicatorActivated">
      <arg name="x" type="i"/>
      <arg name="y" type="i"/>
      <arg name="width" type="i"/>
      <arg name="height" type="i"/>
    </signal>
  </interface>
</node>`;

// The chords Leafshade offers: a key it names, with Control, Alt or Super
// (a function key may stand alone or with Shift only). The bus is open to
// every program of the session; this keeps the extension from becoming a
// way to take the user's typing.
var ACCELERATOR_PATTERN = new RegExp('^((?:<(?:Control|Alt|Super|Shift)>)*)' +
    '([a-z0-9]|F(?:[1-9]|1[0-9]|2[0-4])|space|Return|Tab|BackSpace|Insert|Delete|Home|End|Prior|Next|' +
    'Left|Up|Right|Down|Print|Pause|minus|equal|bracketleft|bracketright|semicolon|apostrophe|grave|' +
    'backslash|comma|period|slash)$');

function isOfferedAccelerator(accelerator) {
    const parts = ACCELERATOR_PATTERN.exec(accelerator);
    if (!parts)
        return false;
    return /^F\d/.test(parts[2]) || /<(?:Control|Alt|Super)>/.test(parts[1]);
}

var LeafshadeBridge = class LeafshadeBridge {
    // `gi`: the shell's libraries and modules ({Clutter, Cogl, Gio, GLib,
    // Meta, Shell, St, Main, PanelMenu}) and the extension's other parts
    // ({LeafshadeFullScreen, LeafshadeOverlay, LeafshadePanel}); `path`:
    // the extension's folder.
    constructor(gi, path, uuid) {
        this._gi = gi;
        this._path = path;
        this._uuid = uuid;
        this._client = null;
        this._clientPid = 0;
        this._clientWatch = 0;
        this._grabs = new Set();
        this._indicator = null;
        this._overlay = null;
        this._focus = [false, ''];
        this._signals = [];

        const {Gio, Shell, Main} = gi;
        this._dbus = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._dbus.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);

        const tracker = Shell.WindowTracker.get_default();
        this._connect(global.display, 'notify::focus-window', () => this._updateFocus());
        // The application of a new window may be known only after it took
        // the focus (a Wayland client names itself after mapping).
        this._connect(tracker, 'notify::focus-app', () => this._updateFocus());
        this._connect(global.display, 'accelerator-activated', (display, action) => {
            if (this._grabs.has(action))
                this._emit('AcceleratorActivated', '(u)', [action]);
        });
        this._connect(Main.overview, 'showing', () => this._emit('OverviewChanged', '(b)', [true]));
        this._connect(Main.overview, 'hidden', () => this._emit('OverviewChanged', '(b)', [false]));
        this._panel = new gi.LeafshadePanel(gi, window => this._isClientWindow(window), () => this._indicator);
        this._fullScreen = new gi.LeafshadeFullScreen(gi, window => this._isClientWindow(window),
            monitors => this._emit('FullScreenChanged', '(a(iiii))', [monitors]));
        this._updateFocus();
    }

    destroy() {
        // Nobody is told the extension is available as it goes away.
        const dbus = this._dbus;
        this._dbus = null;
        this._detach();
        for (const [object, id] of this._signals)
            object.disconnect(id);
        this._signals = [];
        this._fullScreen.destroy();
        this._panel.destroy();
        this._gi.Gio.bus_unown_name(this._nameId);
        dbus.unexport();
    }

    get Version() {
        return INTERFACE_VERSION;
    }

    AttachAsync(parameters, invocation) {
        const sender = invocation.get_sender();
        if (this._client === sender) {
            invocation.return_value(null);
            return;
        }
        // Strangers learn nothing, not even whether a client is attached.
        this._identify(sender).then(pid => {
            if (!this._dbus) {
                invocation.return_dbus_error(ERROR_ACCESS_DENIED, 'The extension is being disabled');
                return;
            }
            // The client may have come while the bus daemon was asked; a
            // caller that went meanwhile is detached at once by the watch.
            if (this._client && this._client !== sender) {
                invocation.return_dbus_error(ERROR_ALREADY_ATTACHED, `process ${this._clientPid}`);
                return;
            }
            if (!this._client)
                this._attach(sender, pid);
            invocation.return_value(null);
        }).catch(error => {
            invocation.return_dbus_error(ERROR_ACCESS_DENIED, error.message);
        });
    }

    GrabAcceleratorAsync([accelerator], invocation) {
        if (!this._isClient(invocation))
            return;
        const {GLib, Meta, Shell, Main} = this._gi;
        const reply = action => invocation.return_value(new GLib.Variant('(u)', [action]));
        if (!isOfferedAccelerator(accelerator)) {
            reply(Meta.KeyBindingAction.NONE);
            return;
        }
        const action = global.display.grab_accelerator(accelerator, Meta.KeyBindingFlags.IGNORE_AUTOREPEAT);
        if (action !== Meta.KeyBindingAction.NONE) {
            // The shell filters external bindings by its mode; the overlay
            // is toggled from applications, the overview and open menus alike.
            Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action),
                Shell.ActionMode.NORMAL | Shell.ActionMode.OVERVIEW | Shell.ActionMode.POPUP);
            this._grabs.add(action);
        }
        reply(action);
    }

    UngrabAcceleratorAsync([action], invocation) {
        if (!this._isClient(invocation))
            return;
        const released = this._grabs.delete(action) && this._ungrab(action);
        invocation.return_value(new this._gi.GLib.Variant('(b)', [released]));
    }

    GetFocusAsync(parameters, invocation) {
        if (this._isClient(invocation))
            invocation.return_value(new this._gi.GLib.Variant('(bs)', this._focus));
    }

    GetIndicatorGeometry() {
        return this._indicator ? this._indicatorGeometry() : [0, 0, 0, 0];
    }

    GetPanelGeometry() {
        return this._panel.geometry();
    }

    GetMonitorsAsync(parameters, invocation) {
        if (this._isClient(invocation))
            invocation.return_value(new this._gi.GLib.Variant('(a(iiiid))', [this._overlay.monitors()]));
    }

    SetOverlayTileAsync([id, monitor, handle, edge], invocation) {
        if (!this._isClient(invocation))
            return;
        const fds = invocation.get_message().get_unix_fd_list();
        try {
            if (!fds || handle >= fds.get_length())
                throw new Error('The tile came without its file');
            this._overlay.setTile(id, monitor, fds.get(handle), edge);
            invocation.return_value(null);
        } catch (error) {
            invocation.return_dbus_error('org.freedesktop.DBus.Error.InvalidArgs', error.message);
        }
    }

    SetOverlayShownAsync([id, shown], invocation) {
        if (this._isClient(invocation))
            invocation.return_value(new this._gi.GLib.Variant('(b)', [this._overlay.setShown(id, shown)]));
    }

    RemoveOverlayAsync([id], invocation) {
        if (this._isClient(invocation))
            invocation.return_value(new this._gi.GLib.Variant('(b)', [this._overlay.remove(id)]));
    }

    GetOverviewActiveAsync(parameters, invocation) {
        if (this._isClient(invocation))
            invocation.return_value(new this._gi.GLib.Variant('(b)', [this._gi.Main.overview.visible]));
    }

    GetFullScreenMonitorsAsync(parameters, invocation) {
        if (this._isClient(invocation))
            invocation.return_value(new this._gi.GLib.Variant('(a(iiii))', [this._fullScreen.monitors]));
    }

    // Answers AccessDenied to anyone but the client.
    _isClient(invocation) {
        if (this._client && invocation.get_sender() === this._client)
            return true;
        invocation.return_dbus_error(ERROR_ACCESS_DENIED,
            this._client ? 'Only the attached Leafshade may call this' : 'Attach first');
        return false;
    }

    // Resolves to the process ID of the connection `sender` when it is
    // Leafshade's program run by this session's user; rejects with the
    // reason otherwise.
    _identify(sender) {
        const {Gio, GLib} = this._gi;
        return new Promise((resolve, reject) => {
            Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                'GetConnectionCredentials', new GLib.Variant('(s)', [sender]), new GLib.VariantType('(a{sv})'),
                Gio.DBusCallFlags.NONE, -1, null, (bus, result) => {
                    try {
                        const [credentials] = bus.call_finish(result).recursiveUnpack();
                        const pid = credentials.ProcessID;
                        if (!pid)
                            throw new Error('The bus does not tell which process this is');
                        if (credentials.UnixUserID !== new Gio.Credentials().get_unix_user())
                            throw new Error("Only the session's own user may attach");
                        const running = this._fileIdentity(`/proc/${pid}/exe`);
                        const program = this._clientProgram();
                        if (!running || !program || running !== this._fileIdentity(program))
                            throw new Error(`Only Leafshade's program ${program ?? ''} may attach`);
                        resolve(pid);
                    } catch (error) {
                        reject(error);
                    }
                });
        });
    }

    // Leafshade's program as `client-program` names it; null without one.
    _clientProgram() {
        const {Gio, GLib} = this._gi;
        try {
            const [, bytes] = Gio.File.new_for_path(`${this._path}/client-program`).load_contents(null);
            const named = new TextDecoder().decode(bytes).trim();
            if (!named)
                return null;
            return GLib.path_is_absolute(named) ? named
                : Gio.File.new_for_path(this._path).resolve_relative_path(named).get_path();
        } catch (error) {
            return null;
        }
    }

    // The device and inode of the file at `path`, symbolic links followed:
    // /proc/PID/exe leads to the running file even where its path differs
    // (links, bind mounts). Null when it cannot be read.
    _fileIdentity(path) {
        const {Gio} = this._gi;
        try {
            const info = Gio.File.new_for_path(path).query_info('unix::device,unix::inode',
                Gio.FileQueryInfoFlags.NONE, null);
            return `${info.get_attribute_uint32('unix::device')}:${info.get_attribute_uint64('unix::inode')}`;
        } catch (error) {
            return null;
        }
    }

    _attach(sender, pid) {
        const {Gio} = this._gi;
        this._client = sender;
        this._clientPid = pid;
        // A unique name never comes back: once it vanishes (soon after this
        // when it already has), the client is gone for good.
        this._clientWatch = Gio.bus_watch_name_on_connection(Gio.DBus.session, sender,
            Gio.BusNameWatcherFlags.NONE, null, () => this._detach());
        this._overlay = new this._gi.LeafshadeOverlay(this._gi, pid, () => this._emit('MonitorsChanged', '()', []));
        this._showIndicator();
        this._updateFocus();
        this._fullScreen.refresh();
        this._panel.refresh();
    }

    _ungrab(action) {
        const {Meta, Shell, Main} = this._gi;
        Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action), Shell.ActionMode.NONE);
        return global.display.ungrab_accelerator(action);
    }

    _detach() {
        const hadClient = this._client !== null;
        if (this._clientWatch)
            this._gi.Gio.bus_unwatch_name(this._clientWatch);
        this._clientWatch = 0;
        this._client = null;
        this._clientPid = 0;
        for (const action of this._grabs)
            this._ungrab(action);
        this._grabs.clear();
        if (this._overlay)
            this._overlay.destroy();
        this._overlay = null;
        if (this._indicator)
            this._indicator.destroy();
        this._indicator = null;
        if (hadClient && this._dbus)
            this._dbus.emit_signal('Available', null);
    }

    _updateFocus() {
        const {Shell} = this._gi;
        const window = global.display.focus_window;
        // Leafshade's panel in front says nothing about the application the
        // user works in.
        if (window && this._isClientWindow(window))
            return;
        let focus = [false, ''];
        if (window) {
            const app = Shell.WindowTracker.get_default().get_window_app(window);
            focus = [true, app && !app.is_window_backed() ? app.get_id() : ''];
        }
        if (focus[0] === this._focus[0] && focus[1] === this._focus[1])
            return;
        this._focus = focus;
        this._emit('FocusChanged', '(bs)', focus);
    }

    _isClientWindow(window) {
        return this._clientPid !== 0 && window.get_pid() === this._clientPid;
    }

    _showIndicator() {
        const {Clutter, Gio, St, Main, PanelMenu} = this._gi;
        // A button without a menu: Leafshade's own panel is the menu.
        const indicator = new PanelMenu.Button(0.0, 'Leafshade', true);
        indicator.add_child(new St.Icon({
            gicon: Gio.icon_new_for_string(`${this._path}/icons/leafshade-symbolic.svg`),
            style_class: 'system-status-icon',
        }));
        const activate = () => {
            this._emit('IndicatorActivated', '(iiii)', this._indicatorGeometry());
            return Clutter.EVENT_STOP;
        };
        indicator.connect('button-press-event', activate);
        indicator.connect('touch-event', (actor, event) =>
            event.type() === Clutter.EventType.TOUCH_BEGIN ? activate() : Clutter.EVENT_PROPAGATE);
        indicator.connect('key-press-event', (actor, event) => {
            const key = event.get_key_symbol();
            if (key === Clutter.KEY_Return || key === Clutter.KEY_KP_Enter || key === Clutter.KEY_space)
                return activate();
            return Clutter.EVENT_PROPAGATE;
        });
        Main.panel.addToStatusArea(this._uuid, indicator, 0, 'right');
        this._indicator = indicator;
    }

    _indicatorGeometry() {
        const [x, y] = this._indicator.get_transformed_position();
        const [width, height] = this._indicator.get_transformed_size();
        return [x, y, width, height].map(Math.round);
    }

    _connect(object, signal, handler) {
        this._signals.push([object, object.connect(signal, handler)]);
    }

    // To the client alone.
    _emit(name, signature, values) {
        if (!this._dbus || !this._client)
            return;
        try {
            this._gi.Gio.DBus.session.emit_signal(this._client, OBJECT_PATH, INTERFACE_NAME, name,
                new this._gi.GLib.Variant(signature, values));
        } catch (error) {
            // The client is leaving; its watch detaches it.
        }
    }
};
