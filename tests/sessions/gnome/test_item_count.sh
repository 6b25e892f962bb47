#!/usr/bin/env bash
# With GNOME's AppIndicator extension (a StatusNotifierItem host in the top
# bar) Leafshade shows one item at every moment: its StatusNotifierItem while
# its own extension is not running; the extension's top-bar item, and no
# other, once it is enabled while Leafshade runs; the StatusNotifierItem back
# when it is disabled; and the extension's alone at a start with it.
source "$(dirname "$0")/../gnome-harness.sh"
EXTENSION=$(gnome_extension_folder)
uuid=$(basename "$EXTENSION")
APPINDICATOR=/usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com
[ -d "$APPINDICATOR" ] || APPINDICATOR=/usr/share/gnome-shell/extensions/appindicatorsupport@rgcjonas.gmail.com
[ -d "$APPINDICATOR" ] || { echo "SKIP: no AppIndicator extension (gnome-shell-extension-appindicator)"; exit 77; }

gnome_harness_buses
gnome_install_extension "$EXTENSION"
# Installed with the system, as the package puts it.
gnome_gsettings set org.gnome.shell enabled-extensions "['$(basename "$APPINDICATOR")']"
gnome_harness_start

# The items the AppIndicator extension shows (Leafshade is the only program
# here that makes one), and Leafshade's extension's own.
status_notifier_items() {
    local items
    items=$(gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems) ||
        return 1
    grep -o "'[^']*'" <<<"$items" | wc -l || true
}
extension_items() {
    local geometry
    geometry=$(gdbus call --session --dest io.github.leafshade.Leafshade.Shell \
        --object-path /io/github/leafshade/Leafshade/Shell \
        --method io.github.leafshade.Leafshade.Shell2.GetIndicatorGeometry 2>/dev/null) || { echo 0; return; }
    [[ $geometry == "(0, 0, 0, 0)" ]] && echo 0 || echo 1
}
items_are() { [ "$(status_notifier_items) $(extension_items)" = "$1 $2" ]; }
# Once the count is reached, it holds: nothing comes or goes a moment later.
items_stay() {
    wait_until "$1 StatusNotifierItem(s) and $2 extension item(s)" items_are "$1" "$2"
    sleep 1
    items_are "$1" "$2" || fail "the items changed to $(status_notifier_items) and $(extension_items)"
}
wait_until "the AppIndicator host" status_notifier_items

GNOME_KEEP_START_PANEL=1 gnome_start_leafshade
items_stay 1 0
gnome_screenshot "$HARNESS_DIR/tray-item.png"

"$LEAFSHADE" gnome-extension enable >/dev/null || fail "gnome-extension enable"
items_stay 0 1
gnome_screenshot "$HARNESS_DIR/extension-item.png"

gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Extensions.DisableExtension "$uuid" >/dev/null
items_stay 1 0

# A start with the extension running: its item alone.
"$LEAFSHADE" gnome-extension enable >/dev/null || fail "gnome-extension enable again"
items_stay 0 1
gnome_stop_leafshade
wait_until "the items to go with Leafshade" items_are 0 0
GNOME_KEEP_START_PANEL=1 gnome_start_leafshade
items_stay 0 1
echo "PASS"
