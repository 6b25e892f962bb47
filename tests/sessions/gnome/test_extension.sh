#!/usr/bin/env bash
# Leafshade with its GNOME Shell extension on a headless GNOME Shell:
# the extension installed and enabled, the
# global shortcut toggling the overlay while a Wayland window has the
# keyboard, a chord the shell refuses reported, a Wayland application
# excluded and back, the overview told in the status, and the top-bar
# indicator opening the panel below itself and closing it.
source "$(dirname "$0")/../gnome-harness.sh"
EXTENSION=$(gnome_extension_folder)
WAYLAND_WINDOW=${LEAFSHADE_WAYLAND_TEST_WINDOW:?set LEAFSHADE_WAYLAND_TEST_WINDOW to the Wayland test window}
uuid=$(basename "$EXTENSION")

gnome_harness_buses
mkdir -p "$XDG_DATA_HOME/applications"
gnome_install_extension "$EXTENSION" enabled
# Wayland applications known to the shell by their desktop files.
for id in org.example.Writer org.example.Viewer; do
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s %s\n' "${id#org.example.}" "$WAYLAND_WINDOW" "$id" \
        >"$XDG_DATA_HOME/applications/$id.desktop"
done
gnome_harness_start

extension_state() {
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Extensions.GetExtensionInfo "$uuid" | grep -o "'state': <[0-9.]*>"
}
[ "$(extension_state)" = "'state': <1.0>" ] || fail "the extension is not enabled: $(extension_state)"

status_field() {
    "$LEAFSHADE" status --json | /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)['$1']))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }

open_wayland_window() {
    harness_spawn "$1.out" "$WAYLAND_WINDOW" "$1"
    WINDOW_PID=$LAST_PID
    wait_until "the window $1" gnome_window_listed "$1"
    wait_until "the window $1 to have the focus" gnome_window_focused "$1"
}

# The overlay's layers on screen, which the shell draws: XWayland has no
# window of the overlay's.
overlays_mapped() { field_is overlayWindowCount "$1" && overlays_on_screen 0; }

open_wayland_window org.example.Writer
# With the top-bar item there, no panel opens by itself at a start.
GNOME_KEEP_START_PANEL=1 gnome_start_leafshade
field_is backend '"xwayland"' || fail "back end: $(status_field backend)"
field_is hasGlobalShortcut true || fail "no global shortcut with the extension"
field_is followsFrontmostApplication true || fail "the application in front is not followed"
wait_until "the Wayland window in front" field_is frontmostApplication '"org.example.Writer"'
monitors=$(echo $GNOME_MONITORS | wc -w)

# The shortcut, with the Wayland window focused: on, then off.
field_is userEnabled false || fail "the overlay starts on"
gnome_keys Control_L+Alt_L+p
wait_until "the shortcut to turn the overlay on" field_is userEnabled true
wait_until "the overlay windows" overlays_mapped "$monitors"
gnome_window_focused org.example.Writer || fail "the shortcut took the focus"
gnome_keys Control_L+Alt_L+p
wait_until "the shortcut to turn the overlay off" field_is userEnabled false
gnome_keys Control_L+Alt_L+p
wait_until "the shortcut to turn the overlay on again" field_is userEnabled true

# A chord the shell gives to someone else first is refused and reported;
# the chord in force keeps working.
harness_spawn hold.out /usr/bin/python3 "$GNOME_HARNESS_TOOLS/gnome_hold_accelerator.py" '<Super><Shift>p'
wait_until "the other program's chord" test -s "$HARNESS_DIR/hold.out"
[ "$(cat "$HARNESS_DIR/hold.out")" != 0 ] || fail "the shell refused the other program's chord"
if out=$("$LEAFSHADE" shortcut super+shift+p 2>&1); then fail "a chord the shell holds was confirmed: $out"; fi
case $out in
*"Could not register Super+Shift+P (GNOME Shell status 1)"*) ;;
*) fail "the refusal is not reported: $out" ;;
esac
field_is hotKeyBinding '"ctrl+alt+p"' || fail "the binding changed: $(status_field hotKeyBinding)"
gnome_keys Control_L+Alt_L+p
wait_until "the old chord to keep working" field_is userEnabled false
gnome_keys Control_L+Alt_L+p
wait_until "the old chord to keep working" field_is userEnabled true

# A chord of the user's own reaches the shell as an accelerator of its
# keysym's name. Both chords pressed in turn: had the old one still toggled,
# the two presses would cancel out.
"$LEAFSHADE" shortcut ctrl+shift+f12 >/dev/null || fail "cannot choose Ctrl+Shift+F12"
field_is hotKeyBinding '"ctrl+shift+f12"' || fail "the chord of the user's own: $(status_field hotKeyBinding)"
gnome_keys Control_L+Alt_L+p
gnome_keys Control_L+Shift_L+F12
wait_until "Ctrl+Shift+F12 alone to turn the overlay off" field_is userEnabled false
gnome_keys Control_L+Shift_L+F12
wait_until "Ctrl+Shift+F12 to turn the overlay on" field_is userEnabled true
"$LEAFSHADE" shortcut ctrl+alt+p >/dev/null || fail "cannot go back to Ctrl+Alt+P"

# Excluding the Wayland application in front pauses the overlay; another
# application in front brings it back.
"$LEAFSHADE" exclude add org.example.Writer >/dev/null || fail "exclude add"
wait_until "the excluded application to pause the overlay" field_is isExcludedAppActive true
wait_until "the overlay to go" overlays_mapped 0
open_wayland_window org.example.Viewer
wait_until "the other application in front" field_is frontmostApplication '"org.example.Viewer"'
wait_until "the overlay back" overlays_mapped "$monitors"
# Closing it gives the focus back to the excluded one.
kill "$WINDOW_PID"
wait_until "the excluded application in front again" field_is frontmostApplication '"org.example.Writer"'
wait_until "the overlay to go again" overlays_mapped 0
"$LEAFSHADE" exclude remove org.example.Writer >/dev/null || fail "exclude remove"
wait_until "the overlay back after the removal" overlays_mapped "$monitors"

# The shell draws the overlay in the overview as well: nothing is held back.
gnome_set_overview true
sleep 0.5
field_is overlayHeldBackReason null || fail "in the overview: $(status_field overlayHeldBackReason)"
gnome_set_overview false

# The indicator: a click opens the panel just below it, a second closes it.
click_indicator() {
    /usr/bin/python3 "$GNOME_HARNESS_TOOLS/gnome_click_indicator.py"
}
read -r ix iy iw ih < <(click_indicator) || fail "no indicator to click"
wait_until "the panel to open" gnome_panel_is_shown
wait_until "the shell to know the panel" gnome_panel_geometry
read -r X Y WIDTH HEIGHT < <(gnome_panel_geometry)
gnome_screenshot "$HARNESS_DIR/panel.png"
# Leafshade's own panel in front is not the application the user works in.
field_is frontmostApplication '"org.example.Writer"' || fail "the panel counted as the application in front"
# Hanging from the top bar, below the item, its edge near the item.
[ "$Y" -ge $((iy + ih - 2)) ] && [ "$Y" -le $((iy + ih + 24)) ] ||
    fail "the panel's top $Y is not just below the indicator ($iy+$ih)"
[ "$X" -le $((ix + iw)) ] && [ $((X + WIDTH)) -ge "$ix" ] ||
    fail "the panel ($X..$((X + WIDTH))) is not below the indicator ($ix..$((ix + iw)))"
click_indicator >/dev/null || fail "no indicator to click the second time"
wait_until "the panel to close" gnome_panel_is_hidden

echo "PASS"
