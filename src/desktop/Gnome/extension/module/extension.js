// Leafshade's GNOME Shell extension in the form GNOME 45 and later load. The
// work is in bridge.js and overlay.js, shared with the legacy form for GNOME
// 43 and 44.
import Clutter from 'gi://Clutter';
import Cogl from 'gi://Cogl';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import St from 'gi://St';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import * as PanelMenu from 'resource:///org/gnome/shell/ui/panelMenu.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {LeafshadeBridge} from './bridge.js';
import {LeafshadeFullScreen} from './fullscreen.js';
import {LeafshadeOverlay} from './overlay.js';
import {LeafshadePanel} from './panel.js';

export default class LeafshadeExtension extends Extension {
    enable() {
        this._bridge = new LeafshadeBridge({Clutter, Cogl, Gio, GLib, Meta, Shell, St, Main, PanelMenu,
            LeafshadeFullScreen, LeafshadeOverlay, LeafshadePanel},
            this.path, this.uuid);
    }

    disable() {
        this._bridge.destroy();
        this._bridge = null;
    }
}
