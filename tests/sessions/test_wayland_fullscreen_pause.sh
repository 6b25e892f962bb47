#!/usr/bin/env bash
# The pause for full-screen windows on sway, told by the compositor's list of
# top-level windows (wlr foreign-toplevel's fullscreen state and outputs): a
# window made full screen with swaymsg on one of two outputs takes only that
# output's overlay away while the pause is chosen, and none without it.
HARNESS_MONITORS=${HARNESS_MONITORS:-"HEADLESS-1:1280x720+0+0@1 HEADLESS-2:1280x720+1280+0@1"}
source "$(dirname "$0")/wayland-harness.sh"
wayland_harness_start
wayland_start_leafshade
status_field() {
    as_user "$LEAFSHADE" status --json | python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)$1))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }
field_is '["fullScreenUnavailableReason"]' null || fail "sway tells full screen: $(status_field '["fullScreenUnavailableReason"]')"

# The test windows and the background are flat colours: the texture is
# the only thing on an output with more than one.
colours_on() {
    wayland_screenshot "$1" "$HARNESS_DIR/shot.rgb" || return 1
    python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); print(len({d[i:i + 3] for i in range(0, len(d), 3)}))' \
        "$HARNESS_DIR/shot.rgb"
}
textured() { [ "$(colours_on "$1")" -gt 1 ]; }
plain() { [ "$(colours_on "$1")" -eq 1 ]; }

leafshade_do on
wait_until "the overlay on both outputs" field_is '["overlayWindowCount"]' 2
wayland_open_window org.example.Film
swaymsg -q '[app_id="^org.example.Film$"] move to output HEADLESS-2, focus' || fail "cannot move the film"
swaymsg -q '[app_id="^org.example.Film$"] fullscreen enable' || fail "cannot make the film full screen"
sleep 0.5
field_is '["overlayWindowCount"]' 2 || fail "the overlay left without the pause chosen"

as_user "$LEAFSHADE" fullscreen pause || fail "fullscreen pause"
wait_until "HEADLESS-2's overlay to leave" field_is '["overlayWindowCount"]' 1
wait_until "HEADLESS-2 to show the film alone" plain HEADLESS-2
textured HEADLESS-1 || fail "HEADLESS-1 lost its overlay too"
field_is '["statusText"]' '"Paused while a full-screen window is in front"' || fail "status: $(status_field '["statusText"]')"

# Toggled off, and on again on the other output.
swaymsg -q '[app_id="^org.example.Film$"] fullscreen toggle'
wait_until "the overlay back on both" field_is '["overlayWindowCount"]' 2
swaymsg -q '[app_id="^org.example.Film$"] move to output HEADLESS-1, focus'
swaymsg -q '[app_id="^org.example.Film$"] fullscreen toggle'
wait_until "HEADLESS-1's overlay to leave" field_is '["overlayWindowCount"]' 1
wait_until "HEADLESS-1 to show the film alone" plain HEADLESS-1
textured HEADLESS-2 || fail "HEADLESS-2 lost its overlay too"
# Another window in front brings it back.
wayland_open_window org.example.Notes
swaymsg -q '[app_id="^org.example.Notes$"] move to output HEADLESS-2, focus'
wait_until "the overlay back with another window in front" field_is '["overlayWindowCount"]' 2
echo "PASS"
