#!/usr/bin/env bash
# What the user sees: a screenshot of the compositor's output shows each
# monitor's tile, at that monitor's pixel ratio, anchored at its bottom-left
# corner, composited at the intensity over the background within rounding.
source "$(dirname "$0")/harness.sh"
harness_start
harness_start_leafshade
leafshade_do intensity 0.45
leafshade_do on
wait_until "the overlay" has_overlays "${#MONITOR_NAMES[@]}"

monitors=()
for i in "${!MONITOR_NAMES[@]}"; do
    tile="$HARNESS_DIR/tile-$i.rgba"
    edge=$(leafshade_ask dump-tile "${MONITOR_SCALE[i]}" "$tile" | sed -n 's/^tile=//p')
    monitors+=("${MONITOR_X[i]},${MONITOR_Y[i]},${MONITOR_W[i]},${MONITOR_H[i]},$tile,$edge")
done

# picom paints some time after the windows appear; compare until it has.
matches() {
    import -window root "$HARNESS_DIR/shot.png" &&
        convert "$HARNESS_DIR/shot.png" -depth 8 "rgb:$HARNESS_DIR/shot.rgb" &&
        python3 "$(dirname "$0")/check_blend.py" "$HARNESS_DIR/shot.rgb" \
            "$(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9]*\)x.*/\1/p')" 128 0.45 "${monitors[@]}" \
            >"$HARNESS_DIR/blend.txt"
}
wait_until "the screenshot to match the expected blend" matches
cat "$HARNESS_DIR/blend.txt"
if [ -n "${LEAFSHADE_KEEP_SCREENSHOT:-}" ]; then cp "$HARNESS_DIR/shot.png" "$LEAFSHADE_KEEP_SCREENSHOT"; fi
echo PASS
