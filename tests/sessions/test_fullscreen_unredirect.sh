#!/usr/bin/env bash
# What the pause for full-screen windows is for: picom, told to stop
# compositing a full-screen window when nothing is drawn over it, cannot
# while the overlay is above the window, and does so again once Leafshade
# pauses for it. picom looks at the whole X screen, so one monitor here.
HARNESS_MONITORS="ONLY:1920x1080+0+0@1"
source "$(dirname "$0")/harness.sh"
TEST_WINDOW=${LEAFSHADE_TEST_WINDOW:?set LEAFSHADE_TEST_WINDOW to the test window program}
harness_start
harness_stop_picom
harness_spawn picom-unredir.log picom --backend xrender --config /dev/null --unredir-if-possible \
    --log-level debug
PICOM_PID=$LAST_PID
wait_until "picom" picom_is_running

# picom says each change of its mind in its log.
last_redirection() {
    grep -o "Screen \(un\)\?redirected" "$HARNESS_DIR/picom-unredir.log" | tail -n 1
}
is_composited() { [ "$(last_redirection)" = "Screen redirected" ]; }
is_unredirected() { [ "$(last_redirection)" = "Screen unredirected" ]; }

harness_start_leafshade
leafshade_do on
wait_until "the overlay" overlays_on_screen 1

harness_spawn window.out "$TEST_WINDOW" --title film --class film,Film
wait_until "the film window" test -s "$HARNESS_DIR/window.out"
film=$(head -n 1 "$HARNESS_DIR/window.out")
xdotool windowactivate "$film" 2>/dev/null
wmctrl -i -r "$film" -b add,fullscreen
wait_until "the film full screen" sh -c "xwininfo -id $film | grep -q 'Width: 1920'"
sleep 1
is_composited || fail "picom stopped compositing under the overlay: $(last_redirection)"

"$LEAFSHADE" fullscreen pause || fail "fullscreen pause"
wait_until "the overlay to leave" overlays_on_screen 0
wait_until "picom to unredirect the full-screen window" is_unredirected

# Back above the window once it leaves full screen: picom composites
# again, and only then does the overlay show (it never shows uncomposited).
"$LEAFSHADE" fullscreen show || fail "fullscreen show"
wmctrl -i -r "$film" -b remove,fullscreen
wait_until "picom to composite again" is_composited
wait_until "the overlay back" overlays_on_screen 1
echo "PASS"
