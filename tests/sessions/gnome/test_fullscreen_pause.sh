#!/usr/bin/env bash
# The pause for full-screen windows on GNOME, told by Leafshade's shell
# extension from the shell's own windows: a Wayland window full screen on
# the second of two monitors takes only that monitor's overlay window away
# while the pause is chosen, and none without it; the status says why; the
# window leaving full screen (closed) brings it back.
source "$(dirname "$0")/../gnome-harness.sh"
EXTENSION=$(gnome_extension_folder)

gnome_harness_buses
gnome_install_extension "$EXTENSION" enabled
gnome_harness_start
GNOME_KEEP_START_PANEL=1 gnome_start_leafshade

status_field() {
    "$LEAFSHADE" status --json | /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)['$1']))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }
# The overlay windows on screen, by geometry.
shown_overlays() {
    local id geometry
    overlay_windows | while read -r id geometry; do
        overlay_is_on_screen "$id" && echo "$geometry"
    done | sort | paste -sd' '
}
monitor_geometry() { echo "${MONITOR_W[$1]}x${MONITOR_H[$1]}+${MONITOR_X[$1]}+${MONITOR_Y[$1]}"; }
shown_are() { [ "$(shown_overlays)" = "$*" ]; }

wait_until "the extension to tell full-screen windows" field_is fullScreenUnavailableReason null
"$LEAFSHADE" on || fail "on"
both=$(printf '%s\n' "$(monitor_geometry 0)" "$(monitor_geometry 1)" | sort | paste -sd' ')
wait_until "the overlay on both monitors" shown_are "$both"

film_fills_second() {
    gnome_windows | awk -F'\t' -v w="${MONITOR_W[1]}" -v h="${MONITOR_H[1]}" \
        '$7 == "org.example.Film" && $3 == w && $4 == h { found = 1 } END { exit !found }'
}
gnome_open_window org.example.Film fullscreen:1
FILM_PID=$LAST_PID
wait_until "the film to fill the second monitor" film_fills_second
sleep 1
shown_are "$both" || fail "the overlay left without the pause chosen: $(shown_overlays)"

"$LEAFSHADE" fullscreen pause >/dev/null || fail "fullscreen pause"
wait_until "the second monitor's overlay to leave" shown_are "$(monitor_geometry 0)"
field_is statusText '"Paused while a full-screen window is in front"' || fail "status: $(status_field statusText)"
field_is overlayWindowCount 1 || fail "window count: $(status_field overlayWindowCount)"

# The overview is no full-screen window; the film leaving is the pause's end.
kill "$FILM_PID" || fail "cannot close the film"
wait_until "the overlay back on both monitors" shown_are "$both"
"$LEAFSHADE" fullscreen show >/dev/null || fail "fullscreen show"
echo "PASS"
