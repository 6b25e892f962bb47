#!/usr/bin/env bash
# Leafshade on GNOME Shell, through XWayland, with two monitors: it picks the
# xwayland back end and puts one overlay window on each monitor; a fresh
# `on` shows the tile at the intensity from its first frame (GNOME ignores
# the window-opacity hint of a window about to show, so the intensity has to
# be in the pixels), pixel for pixel; changing the intensity while shown
# replaces the tile's pixels in the same windows, without rendering.
source "$(dirname "$0")/../gnome-harness.sh"
json_field() { /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)['$1']))"; }

gnome_harness_start
gnome_start_leafshade
# Set while off, so the windows are made at this intensity: the case GNOME
# used to show opaque.
"$LEAFSHADE" intensity 0.18 || fail "intensity 0.18"
"$LEAFSHADE" on || fail "on"
wait_until "one overlay window per monitor" has_overlays "${#MONITOR_NAMES[@]}"

status=$("$LEAFSHADE" status --json) || fail "status"
[ "$(json_field backend <<<"$status")" = '"xwayland"' ] || fail "backend: $status"
[ "$(json_field overlayWindowCount <<<"$status")" = "${#MONITOR_NAMES[@]}" ] || fail "window count: $status"

# Each window covers its monitor exactly.
expected=$(for i in "${!MONITOR_NAMES[@]}"; do
    echo "${MONITOR_W[i]}x${MONITOR_H[i]}+${MONITOR_X[i]}+${MONITOR_Y[i]}"
done | sort)
[ "$(overlay_windows | cut -d' ' -f2 | sort)" = "$expected" ] ||
    fail "overlay windows $(overlay_windows | tr '\n' ' ') for monitors $(tr '\n' ' ' <<<"$expected")"
windows=$(overlay_windows | cut -d' ' -f1 | sort)
renders=$(leafshade_render_count)

gnome_prepare_blend
wait_until "the screen to show the overlay at 0.18" gnome_overlay_blends_at 0.18
cat "$HARNESS_DIR/blend.txt"
if [ -n "${LEAFSHADE_KEEP_SCREENSHOT:-}" ]; then cp "$HARNESS_DIR/shot.png" "$LEAFSHADE_KEEP_SCREENSHOT"; fi

"$LEAFSHADE" intensity 0.4 || fail "intensity 0.4"
wait_until "the screen to show the overlay at 0.4" gnome_overlay_blends_at 0.4
cat "$HARNESS_DIR/blend.txt"
[ "$(overlay_windows | cut -d' ' -f1 | sort)" = "$windows" ] || fail "changing the intensity replaced the windows"
[ "$(leafshade_render_count)" -eq "$renders" ] || fail "changing the intensity rendered the texture"
echo PASS
