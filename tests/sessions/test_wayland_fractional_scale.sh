#!/usr/bin/env bash
# On a compositor with the fractional-scale protocol (KWin) the overlay is
# drawn at the output's own fractional scale: each output's screenshot is
# the tile rendered at that scale, shown pixel for pixel (a tile drawn at
# the next whole scale and shrunk by the compositor would be blurred, and
# fail the comparison), anchored at the bottom-left. The tile is rendered
# once, at that scale, and the surfaces are made once: the compositor's
# first word to a new surface (scale 1, before it is on its output) causes
# no rebuild. Changing the intensity re-renders nothing.
#
# Each scale of the table runs on a KWin of its own.
SCALES=(1.5 1.25)
if [ -z "${KWIN_SCALE:-}" ]; then
    for scale in "${SCALES[@]}"; do
        echo "--- scale $scale"
        KWIN_SCALE=$scale bash "$0" || exit $?
    done
    echo PASS
    exit 0
fi

source "$(dirname "$0")/kwin-harness.sh"
OUTPUTS=(Virtual-0 Virtual-1)
LOGICAL_W=1280 LOGICAL_H=720
kwin_require_pixels
kwin_harness_start "${#OUTPUTS[@]}" "${LOGICAL_W}x${LOGICAL_H}" "$KWIN_SCALE"
read -r PIXEL_W PIXEL_H < <(python3 -c "import sys; s = float(sys.argv[1]); print(round($LOGICAL_W * s), round($LOGICAL_H * s))" "$KWIN_SCALE")
kwin_start_leafshade

"$LEAFSHADE" status --json | python3 -c 'import json, sys; sys.exit(json.load(sys.stdin)["backend"] != "wayland-layer-shell")' ||
    fail "not on the layer-shell back end: $("$LEAFSHADE" status --json)"

tile="$HARNESS_DIR/tile.rgba"
edge=$(leafshade_ask dump-tile "$KWIN_SCALE" "$tile" | sed -n 's/^tile=//p')

screens_match() {
    local alpha=$1 output
    for output in "${OUTPUTS[@]}"; do
        kwin_screenshot "$output" "$HARNESS_DIR/$output.rgb" >"$HARNESS_DIR/$output.size" || return 1
        [ "$(cat "$HARNESS_DIR/$output.size")" = "${PIXEL_W}x${PIXEL_H}" ] || return 1
        # KWin draws no wallpaper of its own: the desktop behind is black.
        python3 "$(dirname "$0")/check_blend.py" "$HARNESS_DIR/$output.rgb" "$PIXEL_W" 0 "$alpha" \
            "0,0,$PIXEL_W,$PIXEL_H,$tile,$edge" >"$HARNESS_DIR/blend-$output.txt" || return 1
    done
}

leafshade_do intensity 0.45
leafshade_do on
wait_until "the overlay at scale $KWIN_SCALE, pixel for pixel, on every output" screens_match 0.45
cat "$HARNESS_DIR"/blend-*.txt
[ "$(leafshade_stats)" = "renders=1 windows=${#OUTPUTS[@]} pause=-" ] ||
    fail "expected one render and one surface per output: $(leafshade_stats)"

leafshade_do intensity 0.2
wait_until "the overlay at 0.2" screens_match 0.2
[ "$(leafshade_stats)" = "renders=1 windows=${#OUTPUTS[@]} pause=-" ] ||
    fail "changing the intensity rendered or rebuilt: $(leafshade_stats)"

leafshade_do off
black() {
    local output
    for output in "${OUTPUTS[@]}"; do
        kwin_screenshot "$output" "$HARNESS_DIR/off.rgb" >/dev/null || return 1
        python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.exit(d.count(0) != len(d))' \
            "$HARNESS_DIR/off.rgb" || return 1
    done
}
wait_until "the bare desktop once off" black
echo "PASS at $KWIN_SCALE"
