#!/usr/bin/env bash
# In GNOME's overview the shell leaves Leafshade's overlay windows out of
# its picture: the overview looks the same with the overlay on as with it
# off. Leafshade keeps its windows and, without the shell telling it, cannot
# know (status still counts them on screen). Out of the overview, the
# overlay is back at its intensity.
source "$(dirname "$0")/../gnome-harness.sh"
gnome_harness_start
gnome_start_leafshade
"$LEAFSHADE" intensity 0.45 || fail "intensity"
"$LEAFSHADE" on || fail "on"
wait_until "one overlay window per monitor" has_overlays "${#MONITOR_NAMES[@]}"
gnome_prepare_blend
wait_until "the overlay on screen" gnome_overlay_blends_at 0.45

gnome_set_overview true
# Nothing moves in the overview once it is open (no animations, no
# blinking cursor): wait until two screenshots in a row agree.
# Bytes that differ by more than rounding between two screenshots, below
# the top bar (its clock may turn meanwhile).
differing() {
    /usr/bin/python3 - "$1" "$2" "$((GNOME_LAYOUT_WIDTH * 3 * GNOME_TOP_BAR_HEIGHT))" <<'PYTHON'
import sys
a, b = (open(path, "rb").read() for path in sys.argv[1:3])
start = int(sys.argv[3])
if len(a) != len(b):
    print(len(a) + len(b))
else:
    a, b = a[start:], b[start:]
    print(0 if a == b else sum(1 for x, y in zip(a, b) if abs(x - y) > 2))
PYTHON
}
settled_shot() {
    gnome_screenshot_rgb "$HARNESS_DIR/previous.rgb" >/dev/null &&
        gnome_screenshot_rgb "$1" >/dev/null &&
        [ "$(differing "$HARNESS_DIR/previous.rgb" "$1")" -eq 0 ]
}
wait_until "a still overview with the overlay on" settled_shot "$HARNESS_DIR/overview-on.rgb"
cp "$HARNESS_DIR/overview-on.png" "$HARNESS_DIR/kept-overview-on.png"
echo "status in the overview: $("$LEAFSHADE" status | head -n 1);" \
    "$(overlay_count) overlay windows mapped on the X server"
[ "$(overlay_count)" -eq "${#MONITOR_NAMES[@]}" ] || fail "the overlay windows went away in the overview"

"$LEAFSHADE" off || fail "off"
wait_until "the overlay to close" has_overlays 0
wait_until "a still overview with the overlay off" settled_shot "$HARNESS_DIR/overview-off.rgb"
changed=$(differing "$HARNESS_DIR/overview-on.rgb" "$HARNESS_DIR/overview-off.rgb")
echo "bytes that differ between the overview with and without the overlay: $changed"
[ "$changed" -eq 0 ] || fail "the overlay showed in the overview ($changed bytes differ)"
if [ -n "${LEAFSHADE_KEEP_SCREENSHOT:-}" ]; then cp "$HARNESS_DIR/kept-overview-on.png" "$LEAFSHADE_KEEP_SCREENSHOT"; fi

gnome_set_overview false
"$LEAFSHADE" on || fail "on"
wait_until "the overlay back out of the overview" gnome_overlay_blends_at 0.45
echo PASS
