#!/usr/bin/env bash
# The overlay's layer surfaces take no input: with the overlay on, a click on
# a window under it reaches that window (sway focuses the window clicked), on
# both outputs.
source "$(dirname "$0")/wayland-harness.sh"
wayland_harness_start
wayland_start_leafshade
leafshade_do on
has_surfaces() { [ "$(leafshade_windows_made)" -eq "${#MONITOR_NAMES[@]}" ]; }
wait_until "one overlay surface per output" has_surfaces

focused_is() { [ "$(wayland_focused_app)" = "$1" ]; }

click_on() {
    local x y width height
    read -r x y width height <<<"$(wayland_window_rect "$1")"
    [ -n "$height" ] || fail "no window $1"
    swaymsg -q seat - cursor set $((x + width / 2)) $((y + height / 2))
    swaymsg -q seat - cursor press button1
    swaymsg -q seat - cursor release button1
}

for i in "${!MONITOR_NAMES[@]}"; do
    swaymsg -q focus output "${MONITOR_NAMES[i]}"
    wayland_open_window "left-$i"
    wayland_open_window "right-$i"
    wait_until "the newest window to have the focus" focused_is "right-$i"
    click_on "left-$i"
    wait_until "the click on left-$i to reach it through the overlay" focused_is "left-$i"
done
[ "$(leafshade_windows_made)" -eq "${#MONITOR_NAMES[@]}" ] || fail "the clicks rebuilt the overlay"
echo PASS
