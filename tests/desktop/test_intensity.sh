#!/usr/bin/env bash
# Changing the intensity sets the windows' opacity in place: the same windows,
# no rendering. Switching off and on again reuses the tiles; a new texture
# renders once per display scale.
source "$(dirname "$0")/harness.sh"
harness_start
harness_start_leafshade
leafshade_do on
wait_until "the overlay" has_overlays "${#MONITOR_NAMES[@]}"
renders=$(leafshade_render_count)
windows=$(overlay_windows | cut -d' ' -f1 | sort)
scales=$(printf '%s\n' "${MONITOR_SCALE[@]}" | sort -u | wc -l)
[ "$renders" -ge "$scales" ] || fail "only $renders renders for $scales scales"

opacity_is() {
    local id
    for id in $(overlay_windows | cut -d' ' -f1); do
        xprop -id "$id" _NET_WM_WINDOW_OPACITY | grep -q "= $1\$" || return 1
    done
}
for value in 0.1 0.25 0 0.45; do
    leafshade_do intensity "$value"
    expected=$(python3 -c "import struct; a = struct.unpack('f', struct.pack('f', $value))[0]; print(round(a * 0xFFFFFFFF))")
    wait_until "opacity $expected for intensity $value" opacity_is "$expected"
done
[ "$(leafshade_render_count)" -eq "$renders" ] || fail "changing the intensity rendered"
[ "$(overlay_windows | cut -d' ' -f1 | sort)" = "$windows" ] || fail "changing the intensity replaced the windows"

leafshade_do off
wait_until "the overlay to close" has_overlays 0
leafshade_do on
wait_until "the overlay again" has_overlays "${#MONITOR_NAMES[@]}"
[ "$(leafshade_render_count)" -eq "$renders" ] || fail "showing the overlay again rendered"

leafshade_do next-preset
expected=$((renders + scales))
rendered_new_texture() { [ "$(leafshade_render_count)" -eq "$expected" ]; }
wait_until "one render per scale for a new texture" rendered_new_texture
wait_until "the overlay with the new texture" has_overlays "${#MONITOR_NAMES[@]}"
echo PASS
