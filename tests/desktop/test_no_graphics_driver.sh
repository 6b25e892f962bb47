#!/usr/bin/env bash
# The panel draws with the raster engine, and nothing in Leafshade draws with
# OpenGL: on X11, with the panel shown, the program maps no graphics driver
# though Mesa is installed, and the toolkit says nothing about it at start.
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
echo PASS
