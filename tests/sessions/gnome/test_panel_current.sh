#!/usr/bin/env bash
# The panel follows what GNOME offers while it is open: without Leafshade's
# extension the panel window (fitted to its content, no blank strip) says
# what is missing and keeps the shortcut picker off; `leafshade
# gnome-extension enable` brings the picker on and takes the notes away in
# the same open window, and disabling the extension brings them back; the
# new top-bar item opens it current, under the item.
source "$(dirname "$0")/../gnome-harness.sh"
EXTENSION=$(gnome_extension_folder)
uuid=$(basename "$EXTENSION")
ATSPI=(/usr/bin/python3 "$(dirname "$0")/../atspi.py")

gnome_harness_buses
gnome_install_extension "$EXTENSION"
gnome_harness_start
# The accessibility bus on the test's session bus, to read the panel as a
# screen reader would.
dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME \
    XDG_RUNTIME_DIR DISPLAY
harness_spawn atspi.log /usr/libexec/at-spi-bus-launcher --launch-immediately
wait_until "the accessibility bus" dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
GNOME_KEEP_START_PANEL=1 gnome_start_leafshade
wait_until "the panel window of the start" panel_window_is_shown
panel=$(xdotool search --onlyvisible --name '^Leafshade$' | head -n 1)

# The whole dump first: grep -q would cut the reader short.
says_missing() {
    local dump
    dump=$("${ATSPI[@]}" dump) && [[ $dump == *"Leafshade's is not running"* ]]
}
says_nothing_missing() {
    local dump
    dump=$("${ATSPI[@]}" dump) && [[ $dump != *"Leafshade's is not running"* ]]
}
picker_is() { [ "$("${ATSPI[@]}" state "Global overlay shortcut" "combo box")" = "$1" ]; }
same_window_shown() { [ "$(xdotool search --onlyvisible --name '^Leafshade$' | head -n 1)" = "$panel" ]; }

wait_until "the panel to say the extension is missing" says_missing
picker_is disabled || fail "the shortcut picker is on without the extension"
# As wide as its content (320 points) and a scroll bar at most, as the shell
# measures the window (an X11 frame's shadows left out).
WIDTH=$(gnome_windows | awk -F'\t' '$7 == "Leafshade" { print $3; exit }')
[ -n "$WIDTH" ] || fail "the shell does not list the panel window: $(gnome_windows)"
[ "$WIDTH" -ge 320 ] && [ "$WIDTH" -le 340 ] || fail "the panel window is $WIDTH px wide for 320 px of content"

"$LEAFSHADE" gnome-extension enable >/dev/null || fail "gnome-extension enable"
wait_until "the open panel to forget what was missing" says_nothing_missing
wait_until "the shortcut picker on in the open panel" picker_is enabled
same_window_shown || fail "the panel was closed or replaced by another window"
gnome_screenshot "$HARNESS_DIR/enabled.png"

gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Extensions.DisableExtension "$uuid" >/dev/null
wait_until "the open panel to say the extension is missing again" says_missing
wait_until "the shortcut picker off again" picker_is disabled
same_window_shown || fail "the panel was closed when the extension went"

# Enabled again, the panel closed: the top-bar item opens it current.
"$LEAFSHADE" gnome-extension enable >/dev/null || fail "gnome-extension enable again"
wait_until "the shortcut picker on again" picker_is enabled
# Closed as a user does: Escape in it.
xdotool windowactivate --sync "$panel" 2>/dev/null || true
gnome_keys Escape
wait_until "the panel to close" sh -c '! xdotool search --onlyvisible --name "^Leafshade\$"'
read -r ix iy iw ih < <(/usr/bin/python3 "$GNOME_HARNESS_TOOLS/gnome_click_indicator.py") || fail "no indicator"
wait_until "the panel from the item" panel_window_is_shown
says_nothing_missing || fail "the panel from the item says the extension is missing"
picker_is enabled || fail "the panel from the item has the shortcut picker off"
echo "PASS"
