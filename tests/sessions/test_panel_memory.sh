#!/usr/bin/env bash
# The panel draws with the raster engine, and nothing in Leafshade draws with
# OpenGL: on X11, with the panel shown, the program maps no graphics driver
# though Mesa is installed, and the toolkit says nothing about it at start.
# A closed panel gives its window's shared-memory buffer back a while later,
# and opens again, built anew, as before.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/graphics_driver.sh"
require_mesa
harness_start
HARNESS_KEEP_PANEL=1 harness_start_leafshade
wait_until "the panel window" panel_window_is_shown
mapped=$(graphics_driver_mappings "$LEAFSHADE_PID")
[ -z "$mapped" ] || fail "the panel brought the graphics driver into the process:
$mapped"
grep -E "qt\.|QT_" "$HARNESS_DIR/leafshade.log" && fail "the toolkit warned at start"

# The X server hands the window's buffer over as a shared-memory file.
buffers_given_back() { [ "$(window_buffers)" -eq 0 ]; }
window_buffers() { grep -c "memfd:xorg" "/proc/$LEAFSHADE_PID/maps" || true; }
[ "$(window_buffers)" -gt 0 ] || fail "no shared-memory buffer to watch: $(grep memfd "/proc/$LEAFSHADE_PID/maps")"
wmctrl -c Leafshade
wait_until "the panel window to close" sh -c '! xdotool search --onlyvisible --name "^Leafshade\$"'
wait_until "the closed panel's buffer to be given back" buffers_given_back

"$LEAFSHADE" >/dev/null || fail "leafshade did not open the running one's panel"
wait_until "the panel window again" panel_window_is_shown
[ -z "$(graphics_driver_mappings "$LEAFSHADE_PID")" ] || fail "the panel built again brought the graphics driver"
echo PASS
