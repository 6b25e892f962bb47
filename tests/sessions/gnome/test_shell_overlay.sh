#!/usr/bin/env bash
# With its extension, GNOME Shell draws the overlay itself: no overlay
# window on XWayland, the tile on every monitor at the intensity from the
# first frame, pixel for pixel; in the overview too; out of the shell's own
# screenshots while the screen shows it; the pointer's clicks reach the
# window below. When Leafshade is killed the shell's layers go with it.
source "$(dirname "$0")/../gnome-harness.sh"
EXTENSION=$(gnome_extension_folder)
json_field() { /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)['$1']))"; }

gnome_harness_buses
gnome_install_extension "$EXTENSION" enabled
# While this file exists the shell's screenshots keep the overlay, so they
# can show what is on the screen.
KEEP="$HARNESS_DIR/screenshots-keep-overlay"
export LEAFSHADE_TEST_SCREENSHOTS_KEEP_OVERLAY=$KEEP
touch "$KEEP"
gnome_harness_start
GNOME_KEEP_START_PANEL=1 gnome_start_leafshade
wait_until "Leafshade attached to the extension" grep -q "Attached to Leafshade's GNOME Shell extension" \
    "$HARNESS_DIR/leafshade.log"

"$LEAFSHADE" intensity 0.18 || fail "intensity 0.18"
"$LEAFSHADE" on || fail "on"
count_is() { [ "$("$LEAFSHADE" status --json | json_field overlayWindowCount)" = "$1" ]; }
wait_until "one layer per monitor" count_is "${#MONITOR_NAMES[@]}"
[ "$(overlay_count)" -eq 0 ] || fail "overlay windows on XWayland while the shell draws: $(overlay_windows)"
"$LEAFSHADE" status | grep -qx "Capture: GNOME's own screenshots leave the texture out; screencasts and screen sharing include it." ||
    fail "the status does not say what GNOME's screenshots leave out: $("$LEAFSHADE" status)"

gnome_prepare_blend
wait_until "the screen to show the overlay at 0.18" gnome_overlay_blends_at 0.18
cat "$HARNESS_DIR/blend.txt"
if [ -n "${LEAFSHADE_KEEP_SCREENSHOT:-}" ]; then cp "$HARNESS_DIR/shot.png" "$LEAFSHADE_KEEP_SCREENSHOT"; fi

# The intensity in place.
"$LEAFSHADE" intensity 0.4 || fail "intensity 0.4"
wait_until "the screen to show the overlay at 0.4" gnome_overlay_blends_at 0.4

# The shell's own screenshots leave it out; right after, it is back.
rm "$KEEP"
gnome_shows_no_overlay || fail "a screenshot of the shell shows the overlay"
touch "$KEEP"
gnome_overlay_blends_at 0.4 || fail "the overlay did not come back after the screenshot: $(cat "$HARNESS_DIR/blend.txt")"

# In the overview, the texture lies over it as over everything: the overview
# with the overlay differs from the overview without.
gnome_set_overview true
sleep 1
gnome_screenshot_rgb "$HARNESS_DIR/overview-on.rgb" >/dev/null || fail "screenshot"
"$LEAFSHADE" off || fail "off"
wait_until "the layers to go" count_is 0
sleep 1
gnome_screenshot_rgb "$HARNESS_DIR/overview-off.rgb" >/dev/null || fail "screenshot"
cmp -s "$HARNESS_DIR/overview-on.rgb" "$HARNESS_DIR/overview-off.rgb" && fail "the overview does not show the overlay"
gnome_set_overview false
"$LEAFSHADE" on || fail "on"
wait_until "the overlay back" gnome_overlay_blends_at 0.4

# Clicks go through to the window below.
target=leafshade-click-target
gnome_open_window "$target" maximized
window_pid=$LAST_PID
clicked() { grep -q '^pressed 1 ' "$HARNESS_DIR/$target.events"; }
deadline=$((SECONDS + HARNESS_TIMEOUT))
until clicked; do
    [ $SECONDS -lt $deadline ] || fail "no click reached the window under the overlay"
    gnome_click 400 400
    sleep 0.2
done
kill "$window_pid"
wait "$window_pid" 2>/dev/null || true
harness_forget_pid "$window_pid"
wait_until "the overlay over the background again" gnome_overlay_blends_at 0.4

# Killed, Leafshade leaves no layer behind.
kill -9 "$LEAFSHADE_PID"
wait "$LEAFSHADE_PID" 2>/dev/null || true
harness_forget_pid "$LEAFSHADE_PID"
wait_until "the layers to go with Leafshade" gnome_shows_no_overlay
echo PASS
