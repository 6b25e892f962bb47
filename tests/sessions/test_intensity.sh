#!/usr/bin/env bash
# Changing the intensity replaces the tile's pixels in place: the same
# windows, no rendering, and the screen shows the tile at the new intensity
# (the compositor is not asked to fade the windows: their opacity hint stays
# fully opaque). Switching off and on again reuses the tiles; a new texture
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

monitors=()
for i in "${!MONITOR_NAMES[@]}"; do
    tile="$HARNESS_DIR/tile-$i.rgba"
    edge=$(leafshade_ask dump-tile "${MONITOR_SCALE[i]}" "$tile" | sed -n 's/^tile=//p')
    monitors+=("${MONITOR_X[i]},${MONITOR_Y[i]},${MONITOR_W[i]},${MONITOR_H[i]},$tile,$edge")
done
width=$(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9]*\)x.*/\1/p')
blends_at() {
    import -window root "$HARNESS_DIR/shot.png" &&
        convert "$HARNESS_DIR/shot.png" -depth 8 "rgb:$HARNESS_DIR/shot.rgb" &&
        python3 "$(dirname "$0")/check_blend.py" "$HARNESS_DIR/shot.rgb" "$width" 128 "$1" "${monitors[@]}" \
            >"$HARNESS_DIR/blend.txt"
}
opaque_hint() {
    local id
    for id in $(overlay_windows | cut -d' ' -f1); do
        xprop -id "$id" _NET_WM_WINDOW_OPACITY | grep -q "= $((0xFFFFFFFF))\$" || return 1
    done
}
# 0 shows nothing at all, which says nothing of where the grid is: the
# screen is the plain background then, every byte of its RGB 128 (read from
# the raw pixels: ImageMagick 7 keeps a one-colour shot as grey, with no
# green or blue channel to ask about).
plain_background() {
    import -window root "$HARNESS_DIR/shot.png" &&
        convert "$HARNESS_DIR/shot.png" -depth 8 "rgb:$HARNESS_DIR/shot.rgb" &&
        python3 -c 'import sys; shot = open(sys.argv[1], "rb").read(); sys.exit(not shot or shot.count(128) != len(shot))' \
            "$HARNESS_DIR/shot.rgb"
}
for value in 0.1 0.25 0 0.45; do
    leafshade_do intensity "$value"
    if [ "$value" = 0 ]; then
        wait_until "the plain background at intensity 0" plain_background
    else
        wait_until "the screen to show intensity $value" blends_at "$value"
    fi
    opaque_hint || fail "an opacity hint other than fully opaque at intensity $value"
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
