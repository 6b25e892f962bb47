#!/usr/bin/env bash
# Excluded applications on KDE Plasma's compositor: KWin names the active
# window through its plasma window management, which it offers only to a
# program whose desktop file grants it; a test desktop file names this
# build's executable as the package's names the installed one. An excluded
# Wayland application in front pauses the overlay, another one resumes it,
# and passing between two excluded ones never shows it.
source "$(dirname "$0")/kwin-harness.sh"
LEAFSHADE_WAYLAND_TEST_WINDOW=${LEAFSHADE_WAYLAND_TEST_WINDOW:?set LEAFSHADE_WAYLAND_TEST_WINDOW to the test window binary}

kwin_grant_window_list
applications="$HARNESS_DIR/home/.local/share/applications"
for app in org.example.Editor org.example.Viewer org.example.Plain; do
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s\n' "$app" "$app" >"$applications/$app.desktop"
done
export XDG_DATA_DIRS="$HARNESS_DIR/no-system-entries:/usr/share"
kwin_harness_start 1 1280x720 1

status_field() {
    "$LEAFSHADE" status --json | /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)$1))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }

# KWin activates a window on request of a script, as a click would.
focus() {
    kwin_run_script focus "
kwinWindows().forEach(function (window) {
    if (String(window.resourceClass) === \"$1\")
        kwinActivate(window);
});" || fail "KWin did not run the script that focuses $1"
}
focused_as() {
    focus "$1"
    wait_until "$1 in front" field_is '["frontmostApplication"]' "\"$1\""
}

kwin_start_leafshade
field_is '["followsFrontmostApplication"]' true ||
    fail "KWin did not grant the window management its desktop file asks for"
"$LEAFSHADE" exclude add org.example.Editor || fail "cannot exclude the editor"
"$LEAFSHADE" on || fail "cannot turn the overlay on"
wait_until "the overlay" field_is '["overlayWindowCount"]' 1

for app in org.example.Editor org.example.Viewer org.example.Plain; do
    harness_spawn "window-$app.log" "$LEAFSHADE_WAYLAND_TEST_WINDOW" "$app"
    wait_until "$app in front as it opens" field_is '["frontmostApplication"]' "\"$app\""
done

focus org.example.Editor
wait_until "the overlay to leave for the excluded editor" field_is '["overlayWindowCount"]' 0
focused_as org.example.Viewer
wait_until "the overlay back over the viewer" field_is '["overlayWindowCount"]' 1

"$LEAFSHADE" exclude add org.example.Viewer || fail "cannot exclude the viewer"
wait_until "the overlay to leave for the excluded viewer" field_is '["overlayWindowCount"]' 0
made=$(leafshade_windows_made)
for round in 1 2 3; do
    focused_as org.example.Editor
    focused_as org.example.Viewer
done
[ "$(leafshade_windows_made)" -eq "$made" ] ||
    fail "the overlay showed between two excluded applications ($made surfaces before, $(leafshade_windows_made) after)"
focused_as org.example.Plain
wait_until "the overlay back over a plain application" field_is '["overlayWindowCount"]' 1
echo PASS
