#!/usr/bin/env bash
# On a compositor with the layer shell the overlay is one layer surface per
# output, covering it edge to edge: each output's screenshot, corners
# included, is that output's tile at its scale, anchored at the bottom-left,
# blended at the intensity over the background. Changing the intensity
# shows the new blend without rendering the texture again or replacing the
# surfaces. sway offers programs no global shortcuts, and the status says
# that the shortcut is therefore never in effect and how to bind it in
# sway instead; it does list its windows, so the application in front is
# followed. Two of the outputs are of one scale and width: their squares
# share buffers, and each still shows its own blend.
HARNESS_MONITORS=${HARNESS_MONITORS:-"HEADLESS-1:1920x1080+0+0@1 HEADLESS-2:1920x1080+1920+0@2 HEADLESS-3:1920x1200+3840+0@1"}
source "$(dirname "$0")/wayland-harness.sh"
wayland_harness_start
wayland_start_leafshade

as_user "$LEAFSHADE" status --json >"$HARNESS_DIR/status.json" || fail "leafshade status --json failed"
python3 - "$HARNESS_DIR/status.json" <<'CHECK' || fail "unexpected status: $(cat "$HARNESS_DIR/status.json")"
import json, sys
status = json.load(open(sys.argv[1]))
sys.exit(0 if status["backend"] == "wayland-layer-shell" and status["followsFrontmostApplication"] is True
         and status["hasGlobalShortcut"] is False else 1)
CHECK
as_user "$LEAFSHADE" status | grep -q "^Shortcut: Ctrl+Alt+P (never in effect here" ||
    fail "the status does not say that the shortcut is never in effect: $(as_user "$LEAFSHADE" status)"
as_user "$LEAFSHADE" status | grep -qx "Excluded applications: none" ||
    fail "the status says that exclusions are not in effect: $(as_user "$LEAFSHADE" status)"

screens_match() {
    local alpha=$1 i shot
    for i in "${!MONITOR_NAMES[@]}"; do
        shot="$HARNESS_DIR/shot-$i.rgb"
        wayland_screenshot "${MONITOR_NAMES[i]}" "$shot" || return 1
        python3 "$(dirname "$0")/check_blend.py" "$shot" "${MONITOR_W[i]}" 128 "$alpha" \
            "0,0,${MONITOR_W[i]},${MONITOR_H[i]},${TILES[i]}" >"$HARNESS_DIR/blend-$i.txt" || return 1
    done
}

TILES=()
for i in "${!MONITOR_NAMES[@]}"; do
    tile="$WAYLAND_SHARED_DIR/tile-$i.rgba"
    TILES+=("$tile,$(leafshade_ask dump-tile "${MONITOR_SCALE[i]}" "$tile" | sed -n 's/^tile=//p')")
done

leafshade_do intensity 0.45
leafshade_do on
wait_until "the overlay blended at 0.45 on every output" screens_match 0.45
cat "$HARNESS_DIR"/blend-*.txt
[ "$(leafshade_windows_made)" -eq "${#MONITOR_NAMES[@]}" ] || fail "expected one surface per output"
renders=$(leafshade_render_count)

leafshade_do intensity 0.2
wait_until "the overlay blended at 0.2" screens_match 0.2
[ "$(leafshade_render_count)" -eq "$renders" ] || fail "changing the intensity rendered the texture"
[ "$(leafshade_windows_made)" -eq "${#MONITOR_NAMES[@]}" ] || fail "changing the intensity replaced the surfaces"

leafshade_do off
background_only() {
    local i
    for i in "${!MONITOR_NAMES[@]}"; do
        wayland_screenshot "${MONITOR_NAMES[i]}" "$HARNESS_DIR/off-$i.rgb" || return 1
        python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.exit(0 if d == bytes([128]) * len(d) else 1)' \
            "$HARNESS_DIR/off-$i.rgb" || return 1
    done
}
wait_until "the plain background once off" background_only
echo PASS
