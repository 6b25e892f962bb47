#!/usr/bin/env bash
# The GNOME Shell extension's two assembled forms load as their shells load
# them, as far as that works without the shell: the module form (GNOME 45
# and later) is imported as ES modules by gjs with the shell's own modules
# stubbed, the legacy form (GNOME 43, 44) through gjs's legacy importer with
# the same stubs; both must give the shell what it asks of an extension,
# and their bus interface must parse.
#   check-extension-forms.sh ASSEMBLED_FOLDER UUID
set -euo pipefail
command -v gjs >/dev/null || { echo "SKIP: gjs is not installed"; exit 77; }
assembled=$(cd "$1" && pwd) uuid=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The module form, its shell imports pointed at stubs.
mkdir -p "$work/module"
cp -r "$assembled/module/$uuid/." "$work/module/"
cat >"$work/module/stubs.js" <<'STUBS'
export class Extension {
    constructor(metadata) {
        this.metadata = metadata;
        this.uuid = metadata.uuid;
        this.path = metadata.path;
    }
}
export const Main = {};
export const PanelMenu = {};
export default {};
STUBS
sed -i -e "s|import \* as Main from 'resource:///org/gnome/shell/ui/main.js';|import {Main} from './stubs.js';|" \
    -e "s|import \* as PanelMenu from 'resource:///org/gnome/shell/ui/panelMenu.js';|import {PanelMenu} from './stubs.js';|" \
    -e "s|from 'resource:///org/gnome/shell/extensions/extension.js'|from './stubs.js'|" \
    -e "s#from 'gi://\(Clutter\|Cogl\|Meta\|Shell\|St\)'#from './stubs.js'#" "$work/module/extension.js"
if grep -q "resource:///" "$work/module/extension.js"; then
    echo "FAIL: the module form imports shell modules the check does not know:" >&2
    grep "resource:///" "$work/module/extension.js" >&2
    exit 1
fi
cat >"$work/check-module.js" <<CHECK
import Gio from 'gi://Gio';
import System from 'system';
const extension = await import('file://$work/module/extension.js');
const bridge = await import('file://$work/module/bridge.js');
const metadata = JSON.parse(new TextDecoder().decode(
    Gio.File.new_for_path('$work/module/metadata.json').load_contents(null)[1]));
const failures = [];
if (typeof extension.default !== 'function')
    failures.push('extension.js has no default export class');
const instance = new extension.default({uuid: metadata.uuid, path: '$work/module'});
for (const method of ['enable', 'disable']) {
    if (typeof instance[method] !== 'function')
        failures.push('the extension has no ' + method + '()');
}
if (typeof bridge.LeafshadeBridge !== 'function')
    failures.push('bridge.js exports no LeafshadeBridge');
const overlay = await import('file://$work/module/overlay.js');
if (typeof overlay.LeafshadeOverlay !== 'function')
    failures.push('overlay.js exports no LeafshadeOverlay');
const node = Gio.DBusNodeInfo.new_for_xml(bridge.INTERFACE_XML);
if (!node.lookup_interface('io.github.leafshade.Leafshade.Shell2'))
    failures.push('the bus interface is not io.github.leafshade.Leafshade.Shell2');
if (!metadata['shell-version'].every(version => Number(version) >= 45))
    failures.push('the module form declares a shell before 45: ' + metadata['shell-version']);
if (failures.length) {
    printerr(failures.join('\n'));
    System.exit(1);
}
print('module form: loads, exports the extension and the bridge');
CHECK
gjs -m "$work/check-module.js"

# The legacy form: its bridge through gjs's legacy importer (the real shell
# loads the whole form in the GNOME desktop tests).
mkdir -p "$work/legacy"
# The legacy importer names folders by their file names; the UUID has dots
# and an at sign, so the check reaches the files through a plain name.
ln -s "$assembled/legacy/$uuid" "$work/legacy/extension"
cat >"$work/check-legacy.js" <<CHECK
imports.searchPath.unshift('$work/legacy');
const Gio = imports.gi.Gio;
const folder = '$work/legacy/extension';
const metadata = JSON.parse(new TextDecoder().decode(
    Gio.File.new_for_path(folder + '/metadata.json').load_contents(null)[1]));
const bridge = imports.extension.bridge;
if (typeof bridge.LeafshadeBridge !== 'function')
    throw new Error('bridge.js gives no LeafshadeBridge to the legacy importer');
if (typeof imports.extension.overlay.LeafshadeOverlay !== 'function')
    throw new Error('overlay.js gives no LeafshadeOverlay to the legacy importer');
if (!Gio.DBusNodeInfo.new_for_xml(bridge.INTERFACE_XML).lookup_interface('io.github.leafshade.Leafshade.Shell2'))
    throw new Error('the bus interface does not parse');
if (!metadata['shell-version'].every(version => Number(version) < 45))
    throw new Error('the legacy form declares a shell from 45 on: ' + metadata['shell-version']);
print('legacy form: bridge loads; extension.js is loaded by the real shell in the GNOME desktop tests');
CHECK
gjs "$work/check-legacy.js"
