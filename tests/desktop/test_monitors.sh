#!/usr/bin/env bash
# Monitors removed, added or resized rebuild the overlay on the monitors that
# are there, without rendering again for a scale already seen.
source "$(dirname "$0")/harness.sh"
harness_start
harness_start_leafshade
leafshade_do on
wait_until "the overlay" has_overlays 2
renders=$(leafshade_render_count)

covers() { overlay_windows | grep -q " $1\$"; }

xrandr --delmonitor "${MONITOR_NAMES[1]}" >/dev/null
wait_until "one window after removing a monitor" has_overlays 1
covers "${MONITOR_W[0]}x${MONITOR_H[0]}+${MONITOR_X[0]}+${MONITOR_Y[0]}" || fail "the remaining window is misplaced"

xrandr --setmonitor "${MONITOR_NAMES[1]}" 1280/338x720/190+1920+100 none >/dev/null
wait_until "two windows after adding a monitor" has_overlays 2
wait_until "a window on the added monitor" covers 1280x720+1920+100

[ "$(leafshade_render_count)" -eq "$renders" ] || fail "a monitor change rendered a scale already cached"
echo PASS
