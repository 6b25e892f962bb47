#!/usr/bin/env bash
# The pause for full-screen windows on KDE Plasma's compositor: a KWin
# script makes a Wayland window full screen on one of two virtual outputs;
# KWin's window management says so, with the window's place, and only that
# output's overlay leaves while the pause is chosen.
source "$(dirname "$0")/kwin-harness.sh"
LEAFSHADE_WAYLAND_TEST_WINDOW=${LEAFSHADE_WAYLAND_TEST_WINDOW:?set LEAFSHADE_WAYLAND_TEST_WINDOW to the test window binary}

kwin_grant_window_list
applications="$HARNESS_DIR/home/.local/share/applications"
printf '[Desktop Entry]\nType=Application\nName=Film\nExec=film\n' >"$applications/org.example.Film.desktop"
export XDG_DATA_DIRS="$HARNESS_DIR/no-system-entries:/usr/share"
kwin_harness_start 2 1280x720 1

status_field() {
    "$LEAFSHADE" status --json | /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)$1))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }
film() {
    kwin_run_script "film-$1" "
kwinWindows().forEach(function (window) {
    if (String(window.resourceClass) === \"org.example.Film\") {
        $2
    }
});" || fail "KWin did not run the script $1"
}

kwin_start_leafshade
field_is '["fullScreenUnavailableReason"]' null || fail "KWin tells full screen: $(status_field '["fullScreenUnavailableReason"]')"
"$LEAFSHADE" on || fail "cannot turn the overlay on"
wait_until "the overlay on both outputs" field_is '["overlayWindowCount"]' 2
harness_spawn window-film.log "$LEAFSHADE_WAYLAND_TEST_WINDOW" org.example.Film
wait_until "the film in front" field_is '["frontmostApplication"]' '"org.example.Film"'

film fullscreen "window.fullScreen = true;"
sleep 0.5
field_is '["overlayWindowCount"]' 2 || fail "the overlay left without the pause chosen"
"$LEAFSHADE" fullscreen pause || fail "fullscreen pause"
wait_until "one output's overlay to leave" field_is '["overlayWindowCount"]' 1
field_is '["statusText"]' '"Paused while a full-screen window is in front"' || fail "status: $(status_field '["statusText"]')"
film windowed "window.fullScreen = false;"
wait_until "the overlay back on both" field_is '["overlayWindowCount"]' 2
echo PASS
