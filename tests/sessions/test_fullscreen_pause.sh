#!/usr/bin/env bash
# The pause for full-screen windows on a real X server: openbox makes a
# window _NET_WM_STATE_FULLSCREEN on one of two monitors; with the pause
# chosen only that monitor's overlay leaves the screen, the windows kept.
# Without the choice the overlay stays above the full-screen window.
source "$(dirname "$0")/harness.sh"
TEST_WINDOW=${LEAFSHADE_TEST_WINDOW:?set LEAFSHADE_TEST_WINDOW to the test window program}
harness_start

status_field() {
    "$LEAFSHADE" status --json | python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)['$1']))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }
# The ids of the overlay windows on the screen, each with its geometry.
shown_overlays() {
    local id geometry
    overlay_windows | while read -r id geometry; do
        overlay_is_on_screen "$id" && echo "$geometry"
    done
}
shown_overlays_are() { [ "$(shown_overlays | sort | tr '\n' ' ')" = "$1" ]; }
left="1920x1080+0+0"
# The right monitor has the scale 1.5, but the window covers its pixels.
right="1920x1080+1920+0"
both="$left $right "
harness_start_leafshade
leafshade_do on
wait_until "the overlay on both monitors" shown_overlays_are "$both"
field_is pauseForFullScreen false || fail "the pause is on by default"

harness_spawn window.out "$TEST_WINDOW" --title film --class film,Film
wait_until "the film window" test -s "$HARNESS_DIR/window.out"
film=$(head -n 1 "$HARNESS_DIR/window.out")
xdotool windowactivate "$film" 2>/dev/null
xdotool windowmove "$film" 2100 100
wmctrl -i -r "$film" -b add,fullscreen
wait_until "the film full screen on the right" sh -c \
    "xwininfo -id $film | grep -q 'Absolute upper-left X:  1920'"

# Off by default: the overlay stays above the full-screen window.
sleep 0.3
shown_overlays_are "$both" || fail "the overlay left without the pause chosen: $(shown_overlays)"
field_is isFullScreenHoldActive false || fail "held back without the pause chosen"

# Chosen: only the right monitor's overlay leaves, the windows are kept.
before=$(leafshade_stats | cut -d' ' -f1,2)
"$LEAFSHADE" fullscreen pause || fail "fullscreen pause"
wait_until "the right monitor's overlay to leave" shown_overlays_are "$left "
field_is statusText '"Paused while a full-screen window is in front"' || fail "status text: $(status_field statusText)"
"$LEAFSHADE" status | grep -q "^Overlay: on, paused: a full-screen window is in front" ||
    fail "plain status: $("$LEAFSHADE" status)"
[ "$("$LEAFSHADE" fullscreen)" = pause ] || fail "fullscreen shows $("$LEAFSHADE" fullscreen)"
[ "$(leafshade_stats | cut -d' ' -f1,2)" = "$before" ] || fail "rendered or made windows: $before, now $(leafshade_stats)"

# Leaving full screen, and focus going elsewhere, bring it back.
wmctrl -i -r "$film" -b remove,fullscreen
wait_until "the overlay back after full screen ends" shown_overlays_are "$both"
wmctrl -i -r "$film" -b add,fullscreen
wait_until "the overlay to leave again" shown_overlays_are "$left "
harness_spawn other.out "$TEST_WINDOW" --title other --class other,Other
wait_until "the other window" test -s "$HARNESS_DIR/other.out"
other=$(head -n 1 "$HARNESS_DIR/other.out")
xdotool windowactivate "$other" 2>/dev/null
wait_until "the overlay back with another window in front" shown_overlays_are "$both"
xdotool windowactivate "$film" 2>/dev/null
wait_until "the overlay to leave with the film in front" shown_overlays_are "$left "

# Moved to the other monitor, the full-screen window pauses that one.
wmctrl -i -r "$film" -b remove,fullscreen
xdotool windowmove "$film" 100 100
wmctrl -i -r "$film" -b add,fullscreen
wait_until "the left monitor's overlay to leave" shown_overlays_are "$right "

# The choice persists, typed, beside the other settings.
"$LEAFSHADE" fullscreen show || fail "fullscreen show"
wait_until "the overlay back once the pause is off" shown_overlays_are "$both"
preferences="$XDG_CONFIG_HOME/leafshade/preferences.json"
stored_is() { python3 -c "import json, sys; sys.exit(json.load(open(sys.argv[1])).get('pauseForFullScreen') is not $1)" "$preferences"; }
wait_until "the choice stored as false" stored_is False
"$LEAFSHADE" fullscreen pause
wait_until "the overlay to leave at the pause" shown_overlays_are "$right "
wait_until "the choice stored as true" stored_is True

if out=$("$LEAFSHADE" fullscreen maybe 2>&1); then fail "an unknown action was accepted"; fi
grep -q 'use pause or show' <<<"$out" || fail "unclear error: $out"
echo "PASS"
