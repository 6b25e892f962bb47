// Leafshade's GNOME Shell extension in the form GNOME 43 and 44 load. The
// work is in bridge.js and overlay.js, shared with the module form for GNOME
// 45 and later.
/* exported init */
const {Clutter, Cogl, Gio, GLib, Meta, Shell, St} = imports.gi;
const Main = imports.ui.main;
const PanelMenu = imports.ui.panelMenu;
const Me = imports.misc.extensionUtils.getCurrentExtension();
const {LeafshadeBridge} = Me.imports.bridge;
const {LeafshadeFullScreen} = Me.imports.fullscreen;
const {LeafshadeOverlay} = Me.imports.overlay;
const {LeafshadePanel} = Me.imports.panel;

class LeafshadeExtension {
    enable() {
        this._bridge = new LeafshadeBridge({Clutter, Cogl, Gio, GLib, Meta, Shell, St, Main, PanelMenu,
            LeafshadeFullScreen, LeafshadeOverlay, LeafshadePanel},
            Me.path, Me.metadata.uuid);
    }

    disable() {
        this._bridge.destroy();
        this._bridge = null;
    }
}

function init() {
    return new LeafshadeExtension();
}
