#!/usr/bin/env bash
# Leafshade on a headless GNOME Shell without its shell extension running
# says the truth: no global shortcut and no application in front, each with
# the reason and the way to get it, and an unknown application in front (not
# "nothing in front"). Enabled later, while Leafshade runs, the extension is
# taken up at once: the kept chord works and the application in front is
# followed.
source "$(dirname "$0")/../gnome-harness.sh"
EXTENSION=$(gnome_extension_folder)
WAYLAND_WINDOW=${LEAFSHADE_WAYLAND_TEST_WINDOW:?set LEAFSHADE_WAYLAND_TEST_WINDOW to the Wayland test window}
uuid=$(basename "$EXTENSION")

gnome_harness_buses
# Installed but not enabled: the shell knows it from its start.
mkdir -p "$XDG_DATA_HOME/applications"
gnome_install_extension "$EXTENSION"
printf '[Desktop Entry]\nType=Application\nName=Writer\nExec=%s org.example.Writer\n' "$WAYLAND_WINDOW" \
    >"$XDG_DATA_HOME/applications/org.example.Writer.desktop"
gnome_harness_start

status_field() {
    "$LEAFSHADE" status --json | /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)['$1']))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }

harness_spawn writer.out "$WAYLAND_WINDOW" org.example.Writer
wait_until "the Wayland window to have the focus" gnome_window_focused org.example.Writer
gnome_start_leafshade
field_is backend '"xwayland"' || fail "back end: $(status_field backend)"
field_is hasGlobalShortcut false || fail "claims a global shortcut without the extension"
field_is followsFrontmostApplication false || fail "claims to follow the application in front"
field_is frontmostApplication null || fail "frontmost: $(status_field frontmostApplication)"
for field in globalShortcutUnavailableReason frontmostApplicationUnavailableReason; do
    reason=$(status_field $field)
    case $reason in
    *"Leafshade's is not running"*"leafshade gnome-extension enable"*) ;;
    *) fail "$field does not say what is missing: $reason" ;;
    esac
done
case $(status_field globalShortcutUnavailableReason) in
*"leafshade toggle"*"Custom Shortcuts"*) ;;
*) fail "the shortcut's reason does not offer GNOME's custom shortcut" ;;
esac
"$LEAFSHADE" status >"$HARNESS_DIR/status.txt"
grep -q "^Shortcut: Ctrl+Alt+P (not in effect now: GNOME gives global shortcuts" "$HARNESS_DIR/status.txt" ||
    fail "the status text: $(cat "$HARNESS_DIR/status.txt")"
# The chord is not taken by anyone while the extension is away.
gnome_keys Control_L+Alt_L+p
# A toggle would follow at once; nothing tells that none is coming.
sleep 1
field_is userEnabled false || fail "a chord nobody took toggled the overlay"

# Enabled while Leafshade runs, by Leafshade's own command: taken up
# without a restart.
out=$("$LEAFSHADE" gnome-extension enable) || fail "leafshade gnome-extension enable: $out"
case $out in
*"is enabled"*) ;;
*) fail "gnome-extension enable says: $out" ;;
esac
wait_until "the shortcut to work" field_is hasGlobalShortcut true
wait_until "the application in front to be followed" field_is frontmostApplication '"org.example.Writer"'
field_is globalShortcutUnavailableReason null || fail "a reason is left: $(status_field globalShortcutUnavailableReason)"
gnome_keys Control_L+Alt_L+p
wait_until "the kept chord to toggle the overlay" field_is userEnabled true

# Disabled again: back to the truth.
gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Extensions.DisableExtension "$uuid" >/dev/null
wait_until "the shortcut to be missed" field_is hasGlobalShortcut false
field_is frontmostApplication null || fail "frontmost after disabling: $(status_field frontmostApplication)"
echo "PASS"
