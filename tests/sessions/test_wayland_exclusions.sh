#!/usr/bin/env bash
# Excluded applications on sway, told by the compositor's list of top-level
# windows (wlr foreign-toplevel): Wayland windows are matched to desktop
# entries by their app ID, focus is moved with swaymsg, and the overlay
# leaves the outputs while an excluded application is in front and comes
# back when another one is. Focus passing straight from one excluded
# application to another leaves the overlay away throughout: the moment
# with no window activated in between is not a resume.
HARNESS_MONITORS=${HARNESS_MONITORS:-"HEADLESS-1:1280x720+0+0@1"}
source "$(dirname "$0")/wayland-harness.sh"
wayland_harness_start

applications="$HARNESS_DIR/home/.local/share/applications"
mkdir -p "$applications"
entry() {
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s\n' "$2" "$3" >"$applications/$1.desktop"
}
entry org.example.Editor Editor editor
entry org.example.Viewer Viewer viewer
entry plain-notes "Plain Notes" notes
# An app ID that names an entry only by its StartupWMClass.
entry org.example.Classic Classic classic
echo "StartupWMClass=classic-app" >>"$applications/org.example.Classic.desktop"
[ "$(id -u)" -eq 0 ] && chown -R "$WAYLAND_TEST_USER:" "$HARNESS_DIR/home/.local"

wayland_start_leafshade
status_field() {
    as_user "$LEAFSHADE" status --json | python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)$1))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }
[ "$(status_field '["followsFrontmostApplication"]')" = true ] ||
    fail "sway lists its windows, yet the status says the application in front is not followed"

as_user "$LEAFSHADE" exclude add org.example.Editor || fail "cannot exclude the editor"
leafshade_do on
wait_until "the overlay" field_is '["overlayWindowCount"]' 1

wayland_open_window org.example.Editor
wayland_open_window org.example.Viewer
wayland_open_window Plain-Notes
wayland_open_window classic-app
wayland_open_window org.example.Unknown

# The test windows and the background are flat colours: the texture is
# the only thing on the output with more than one.
screen_colours() {
    wayland_screenshot HEADLESS-1 "$HARNESS_DIR/shot.rgb" || return 1
    python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); print(len({d[i:i + 3] for i in range(0, len(d), 3)}))' \
        "$HARNESS_DIR/shot.rgb"
}
overlay_on_screen() { [ "$(screen_colours)" -gt 1 ]; }
overlay_off_screen() { [ "$(screen_colours)" -eq 1 ]; }

focus() { swaymsg -q "[app_id=\"^$1\$\"] focus" || fail "cannot focus $1"; }
focused_as() {
    focus "$1"
    wait_until "$1 to be in front as $2" field_is '["frontmostApplication"]' "$2"
}
focused_as org.example.Viewer '"org.example.Viewer"'
focused_as Plain-Notes '"plain-notes"'
focused_as classic-app '"org.example.Classic"'
focused_as org.example.Unknown null
[ "$(status_field '["overlayWindowCount"]')" = 1 ] || fail "the overlay left for an application not excluded"

wait_until "the texture on the output" overlay_on_screen
focus org.example.Editor
wait_until "the overlay to leave for the excluded editor" field_is '["overlayWindowCount"]' 0
field_is '["isExcludedAppActive"]' true || fail "the editor in front does not count as excluded"
wait_until "the texture off the output" overlay_off_screen
focus org.example.Viewer
wait_until "the overlay back over the viewer" field_is '["overlayWindowCount"]' 1
# The same surfaces, shown again.
wait_until "the texture back on the output" overlay_on_screen

# From one excluded application to another and back: the overlay is never
# built in between (each build makes one surface per output).
as_user "$LEAFSHADE" exclude add org.example.Viewer || fail "cannot exclude the viewer"
wait_until "the overlay to leave for the excluded viewer" field_is '["overlayWindowCount"]' 0
made=$(leafshade_windows_made)
for round in 1 2 3; do
    focused_as org.example.Editor '"org.example.Editor"'
    focused_as org.example.Viewer '"org.example.Viewer"'
done
# Once the new window is reported in front nothing of the moment between
# can still come: a pause ends with the next activation.
[ "$(leafshade_windows_made)" -eq "$made" ] ||
    fail "the overlay showed between two excluded applications ($made surfaces before, $(leafshade_windows_made) after)"

# The excluded viewer closes while in front: sway hands the focus to
# another window, and the overlay comes back.
focus org.example.Unknown
focus org.example.Viewer
wait_until "the viewer in front" field_is '["frontmostApplication"]' '"org.example.Viewer"'
swaymsg -q '[app_id="^org.example.Viewer$"] kill' || fail "cannot close the viewer"
wait_until "the overlay back after the viewer closed" field_is '["overlayWindowCount"]' 1
field_is '["isExcludedAppActive"]' false || fail "still excluded after the viewer closed"
echo PASS
