#!/usr/bin/env bash
# GNOME 48 scales the framebuffer: with one monitor at 150 % the shell's
# layer there shows the tile rendered at 1.5 (384 pixels for 256 points),
# one tile pixel per screen pixel, and the one at 100 % the tile at 1; the
# scale changed while the overlay is on, the layers follow.
GNOME_MONITORS=${GNOME_MONITORS:-"1280x720 1920x1080"}
source "$(dirname "$0")/../gnome-harness.sh"
major=$(gnome-shell --version | sed -n 's/^GNOME Shell \([0-9]*\).*/\1/p')
if [ "$major" -lt 48 ]; then
    echo "SKIP: GNOME Shell $major scales no framebuffer by default"
    exit 77
fi
EXTENSION=$(gnome_extension_folder)
json_field() { /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)['$1']))"; }

gnome_harness_buses
gnome_install_extension "$EXTENSION" enabled
export LEAFSHADE_TEST_SCREENSHOTS_KEEP_OVERLAY="$HARNESS_DIR/screenshots-keep-overlay"
touch "$LEAFSHADE_TEST_SCREENSHOTS_KEEP_OVERLAY"
gnome_harness_start
gnome_scale_monitor 1 1.5
echo "monitors: ${MONITOR_W[*]} wide, ${MONITOR_H[*]} high, at ${MONITOR_SCALE[*]}"
[ "${MONITOR_SCALE[1]}" = 1.5 ] || fail "the shell gave the second monitor the scale ${MONITOR_SCALE[1]}"
GNOME_KEEP_START_PANEL=1 gnome_start_leafshade
wait_until "Leafshade attached to the extension" grep -q "Attached to Leafshade's GNOME Shell extension" \
    "$HARNESS_DIR/leafshade.log"

"$LEAFSHADE" intensity 0.3 || fail "intensity"
"$LEAFSHADE" on || fail "on"
count_is() { [ "$("$LEAFSHADE" status --json | json_field overlayWindowCount)" = "$1" ]; }
wait_until "one layer per monitor" count_is "${#MONITOR_NAMES[@]}"
gnome_prepare_scaled_blend
wait_until "each monitor to show the tile of its scale at 0.3" gnome_overlay_blends_at_scale 0.3
cat "$HARNESS_DIR/blend.txt"
if [ -n "${LEAFSHADE_KEEP_SCREENSHOT:-}" ]; then cp "$HARNESS_DIR/shot-1.png" "$LEAFSHADE_KEEP_SCREENSHOT"; fi

# Back to 100 % while shown: the layer there is made anew with the tile at 1.
gnome_scale_monitor 1 1
gnome_prepare_scaled_blend
wait_until "the monitor back at 100 % to show the tile at 1" gnome_overlay_blends_at_scale 0.3
cat "$HARNESS_DIR/blend.txt"
echo PASS
