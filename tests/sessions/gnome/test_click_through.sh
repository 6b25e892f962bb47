#!/usr/bin/env bash
# The overlay on GNOME takes no input: with it on, a click on a Wayland
# window under it reaches that window, on each monitor. The clicks are the
# compositor's own (through its remote-desktop interface), as a mouse's
# would be.
source "$(dirname "$0")/../gnome-harness.sh"
gnome_harness_start
gnome_start_leafshade
"$LEAFSHADE" on || fail "on"
wait_until "one overlay window per monitor" has_overlays "${#MONITOR_NAMES[@]}"
made=$(leafshade_windows_made)

target=leafshade-click-target
events="$HARNESS_DIR/$target.events"
gnome_open_window "$target" maximized
clicks() { grep -c '^pressed 1 ' "$events" || true; }

for i in "${!MONITOR_NAMES[@]}"; do
    if [ "$i" -gt 0 ]; then
        # GNOME's own key for moving the focused window to the next monitor.
        wait_until "the window to have the focus" gnome_window_focused "$target"
        gnome_keys Super_L+Shift_L+Right
    fi
    before=$(clicks)
    x=$((MONITOR_X[i] + MONITOR_W[i] / 2)) y=$((MONITOR_Y[i] + MONITOR_H[i] / 2))
    has_more_clicks() { [ "$(clicks)" -gt "$before" ]; }
    # The window may still be on its way to the monitor: click until it
    # hears one (a click the overlay swallowed would never arrive).
    deadline=$((SECONDS + HARNESS_TIMEOUT))
    until has_more_clicks; do
        [ $SECONDS -lt $deadline ] || fail "no click at $x,$y on ${MONITOR_NAMES[i]} reached the window under the overlay"
        gnome_click "$x" "$y"
        sleep 0.2
    done
    echo "${MONITOR_NAMES[i]}: the click at $x,$y reached the window: $(grep '^pressed' "$events" | tail -n 1)"
done
[ "$(overlay_count)" -eq "${#MONITOR_NAMES[@]}" ] || fail "the overlay windows went away"
[ "$(leafshade_windows_made)" -eq "$made" ] || fail "the clicks rebuilt the overlay"
echo PASS
