#!/usr/bin/env bash
# Outputs that come or change scale rebuild the overlay: the new output is
# covered too, without rendering when its scale is already in use; a new
# scale renders one tile, shown pixel for pixel at that scale. (sway 1.7
# cannot remove a headless output, and a disabled one stays announced to
# clients, so removal is not exercised here.)
source "$(dirname "$0")/wayland-harness.sh"
wayland_harness_start
wayland_start_leafshade
leafshade_do intensity 0.45
leafshade_do on
outputs=${#MONITOR_NAMES[@]}
made_at_least() { [ "$(leafshade_windows_made)" -ge "$1" ]; }
wait_until "one overlay surface per output" made_at_least "$outputs"
renders=$(leafshade_render_count)

# Covered: the output's pixels are no longer the plain grey background.
covered() {
    wayland_screenshot "$1" "$HARNESS_DIR/covered.rgb" || return 1
    python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.exit(0 if d != bytes([128]) * len(d) else 1)' \
        "$HARNESS_DIR/covered.rgb"
}

# A third output, at a scale already in use. Each step of setting it up is
# a change of its own, so the overlay may be rebuilt more than once.
new_output="HEADLESS-$((outputs + 1))"
made=$(leafshade_windows_made)
swaymsg -q create_output
swaymsg -q output "$new_output" mode 1280x720 position 0 1080 scale 1
wait_until "the overlay rebuilt on three outputs" made_at_least $((made + outputs + 1))
wait_until "the new output covered" covered "$new_output"
[ "$(leafshade_render_count)" -eq "$renders" ] || fail "a new output at a known scale rendered a tile"

# A scale not seen before: one new tile, anchored and sharp at that scale.
made=$(leafshade_windows_made)
swaymsg -q output "${MONITOR_NAMES[0]}" scale 3
wait_until "the overlay rebuilt at the new scale" made_at_least $((made + outputs + 1))
rendered_once_more() { [ "$(leafshade_render_count)" -eq $((renders + 1)) ]; }
wait_until "one render for the new scale" rendered_once_more
tile="$WAYLAND_SHARED_DIR/tile-3.rgba"
edge=$(leafshade_ask dump-tile 3 "$tile" | sed -n 's/^tile=//p')
matches_at_scale_3() {
    wayland_screenshot "${MONITOR_NAMES[0]}" "$HARNESS_DIR/scale3.rgb" &&
        python3 "$(dirname "$0")/check_blend.py" "$HARNESS_DIR/scale3.rgb" "${MONITOR_W[0]}" 128 0.45 \
            "0,0,${MONITOR_W[0]},${MONITOR_H[0]},$tile,$edge" >"$HARNESS_DIR/blend.txt"
}
wait_until "the scale-3 tile shown pixel for pixel" matches_at_scale_3
cat "$HARNESS_DIR/blend.txt"
echo PASS
