#!/usr/bin/env bash
# Clicks and scrolling on the overlay reach the window below it, also after
# the overlay was rebuilt for a changed monitor layout, and after it was
# taken off the screen for an excluded application and put back (its
# windows stay mapped meanwhile, and lose and regain their shape).
source "$(dirname "$0")/harness.sh"
TEST_WINDOW=${LEAFSHADE_TEST_WINDOW:?set LEAFSHADE_TEST_WINDOW to the test window}
harness_start
mkdir -p "$XDG_DATA_HOME/applications"
printf '[Desktop Entry]\nType=Application\nName=Game\nExec=game\n' >"$XDG_DATA_HOME/applications/org.example.Game.desktop"
harness_start_leafshade
harness_open_target target 400x300+100+100
leafshade_do on
wait_until "the overlay" has_overlays "${#MONITOR_NAMES[@]}"
wait_until "the overlay above the target" overlays_on_top

click_reaches_target() {
    local before
    before=$(grep -c "ButtonPress" "$HARNESS_DIR/target.events" || true)
    xdotool mousemove 300 250 click "$1"
    wait_until "button $1 to reach the target" sh -c \
        "[ \$(grep -c ButtonPress '$HARNESS_DIR/target.events') -gt $before ]"
    grep -A3 ButtonPress "$HARNESS_DIR/target.events" | grep -q "button $1," || fail "button $1 not delivered"
}

click_reaches_target 1
click_reaches_target 4 # scrolling

# As far as X is concerned the pointer is over the target's frame, not over
# the overlay drawn above it.
eval "$(xdotool getmouselocation --shell)"
for id in $(overlay_windows | cut -d' ' -f1); do
    [ "$WINDOW" != "$((id))" ] || fail "the pointer is over the overlay window $id"
done

# A rebuilt overlay is just as transparent to input.
old=$(overlay_windows | cut -d' ' -f1 | sort)
# The server replaces a monitor only after it is deleted.
xrandr --delmonitor "${MONITOR_NAMES[1]}" >/dev/null
xrandr --setmonitor "${MONITOR_NAMES[1]}" 1800/476x1000/264+1920+0 none >/dev/null
resized_overlay() { overlay_windows | grep -q ' 1800x1000+1920+0$'; }
wait_until "the rebuilt overlay" resized_overlay
[ "$(overlay_windows | cut -d' ' -f1 | sort)" != "$old" ] || fail "the overlay was not rebuilt"
wait_until "the overlay above the target" overlays_on_top
click_reaches_target 1

"$LEAFSHADE" exclude add org.example.Game
harness_spawn game.out "$TEST_WINDOW" --gtk-id org.example.Game --no-pid
wait_until "the excluded window" test -s "$HARNESS_DIR/game.out"
xdotool windowmove "$(head -n 1 "$HARNESS_DIR/game.out")" 1000 500
xdotool windowactivate "$(head -n 1 "$HARNESS_DIR/game.out")"
wait_until "the overlay to leave for the excluded window" overlays_on_screen 0
xdotool windowactivate "$TARGET_WINDOW"
wait_until "the overlay back" overlays_on_screen "${#MONITOR_NAMES[@]}"
wait_until "the overlay above the target" overlays_on_top
click_reaches_target 1
click_reaches_target 4
echo PASS
