#!/usr/bin/env bash
# Monitors removed, added or resized rebuild the overlay once, on the monitors
# that are there and at their scale, without rendering again for a scale
# already seen.
source "$(dirname "$0")/harness.sh"
harness_start
harness_start_leafshade
monitors=${#MONITOR_NAMES[@]}
leafshade_do on
wait_until "the overlay" has_overlays "$monitors"
renders=$(leafshade_render_count)

covers() { overlay_windows | grep -q " $1\$"; }

# A second rebuild would come within a turn or two of the first; half a
# second is plenty even on a loaded machine. Nothing tells that none is
# coming, so this wait has a fixed length.
expect_one_rebuild() {
    local before=$1 windows=$2 step=$3
    sleep 0.5
    local made=$(($(leafshade_windows_made) - before))
    [ "$made" -eq "$windows" ] || fail "$step made $made overlay windows, not $windows (one rebuild)"
}

made=$(leafshade_windows_made)
xrandr --delmonitor "${MONITOR_NAMES[1]}" >/dev/null
wait_until "one window fewer after removing a monitor" has_overlays $((monitors - 1))
covers "${MONITOR_W[0]}x${MONITOR_H[0]}+${MONITOR_X[0]}+${MONITOR_Y[0]}" || fail "the remaining window is misplaced"
expect_one_rebuild "$made" $((monitors - 1)) "removing a monitor"

made=$(leafshade_windows_made)
xrandr --setmonitor "${MONITOR_NAMES[1]}" 1280/338x720/190+1920+100 none >/dev/null
wait_until "a window on the added monitor" covers 1280x720+1920+100
wait_until "a window per monitor after adding one" has_overlays "$monitors"
expect_one_rebuild "$made" "$monitors" "adding a monitor"

[ "$(leafshade_render_count)" -eq "$renders" ] || fail "a monitor change rendered a scale already cached"

# A projector mirroring the first monitor shows the same area of the screen:
# one window there, not two stacked (which would double the texture).
made=$(leafshade_windows_made)
first="${MONITOR_W[0]}x${MONITOR_H[0]}+${MONITOR_X[0]}+${MONITOR_Y[0]}"
xrandr --setmonitor MIRROR "${MONITOR_W[0]}/600x${MONITOR_H[0]}/340+${MONITOR_X[0]}+${MONITOR_Y[0]}" none >/dev/null
rebuilt() { [ "$(leafshade_windows_made)" -ge $((made + monitors)) ]; }
wait_until "a rebuild after mirroring a monitor" rebuilt
expect_one_rebuild "$made" "$monitors" "mirroring a monitor"
has_overlays "$monitors" || fail "$(overlay_count) overlay windows for $monitors areas after mirroring a monitor"
[ "$(overlay_windows | grep -c " $first\$")" -eq 1 ] || fail "the mirrored area has $(overlay_windows | grep -c " $first\$") overlay windows"
echo PASS
