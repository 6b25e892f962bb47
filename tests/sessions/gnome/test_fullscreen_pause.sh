#!/usr/bin/env bash
# The pause for full-screen windows on GNOME, told by Leafshade's shell
# extension from the shell's own windows: a Wayland window full screen on
# the second of two monitors takes only that monitor's overlay window away
# (the shell's layer of it) while the pause is chosen, and none without it;
# the status says why; the window closed brings it back.
source "$(dirname "$0")/../gnome-harness.sh"
EXTENSION=$(gnome_extension_folder)

gnome_harness_buses
gnome_install_extension "$EXTENSION" enabled
# While this file exists the shell's screenshots keep the overlay, so they
# show what is on the screen.
KEEP="$HARNESS_DIR/screenshots-keep-overlay"
export LEAFSHADE_TEST_SCREENSHOTS_KEEP_OVERLAY=$KEEP
touch "$KEEP"
gnome_harness_start
GNOME_KEEP_START_PANEL=1 gnome_start_leafshade

status_field() {
    "$LEAFSHADE" status --json | /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)['$1']))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }
# "textured" or "plain" for each monitor, in order: the desktop and the
# film are flat colours, so more than one colour on a monitor (below the
# top bar) is the texture.
monitors_show() {
    local size
    size=$(gnome_screenshot_rgb "$HARNESS_DIR/shot.rgb") || return 1
    [ "$(/usr/bin/python3 - "$HARNESS_DIR/shot.rgb" "$size" "${MONITOR_X[*]}" "${MONITOR_Y[*]}" \
        "${MONITOR_W[*]}" "${MONITOR_H[*]}" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
width = int(sys.argv[2].split("x")[0])
xs, ys, ws, hs = ([int(v) for v in arg.split()] for arg in sys.argv[3:7])
seen = []
for x0, y0, w, h in zip(xs, ys, ws, hs):
    colours = set()
    for y in range(y0 + 40, y0 + h, 7):
        row = (y * width + x0) * 3
        colours.update(data[row + 3 * x:row + 3 * x + 3] for x in range(0, w, 5))
    seen.append("textured" if len(colours) > 1 else "plain")
print(" ".join(seen))
PY
)" = "$*" ]
}

wait_until "the extension to tell full-screen windows" field_is fullScreenUnavailableReason null
"$LEAFSHADE" on || fail "on"
wait_until "the overlay on both monitors" monitors_show textured textured
field_is overlayWindowCount 2 || fail "window count: $(status_field overlayWindowCount)"

film_fills_second() {
    gnome_windows | awk -F'\t' -v w="${MONITOR_W[1]}" -v h="${MONITOR_H[1]}" \
        '$7 == "org.example.Film" && $3 == w && $4 == h { found = 1 } END { exit !found }'
}
gnome_open_window org.example.Film fullscreen:1
FILM_PID=$LAST_PID
wait_until "the film to fill the second monitor" film_fills_second
sleep 1
monitors_show textured textured || fail "the overlay left without the pause chosen"

"$LEAFSHADE" fullscreen pause >/dev/null || fail "fullscreen pause"
wait_until "the second monitor's overlay to leave" monitors_show textured plain
field_is statusText '"Paused while a full-screen window is in front"' || fail "status: $(status_field statusText)"
field_is overlayWindowCount 1 || fail "window count: $(status_field overlayWindowCount)"

# The film gone, the overlay is back on both.
kill "$FILM_PID" || fail "cannot close the film"
wait_until "the overlay back on both monitors" monitors_show textured textured
"$LEAFSHADE" fullscreen show >/dev/null || fail "fullscreen show"
echo "PASS"
