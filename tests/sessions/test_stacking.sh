#!/usr/bin/env bash
# The overlay stays above windows activated, raised or made full-screen after
# it appeared, and never takes the focus.
source "$(dirname "$0")/harness.sh"
harness_start
harness_start_leafshade
leafshade_do on
wait_until "the overlay" has_overlays "${#MONITOR_NAMES[@]}"

harness_open_target later 500x400+200+200
xdotool windowactivate --sync "$TARGET_WINDOW"
xdotool windowraise "$TARGET_WINDOW"
# The raise must have happened before the overlay can prove it came back on
# top; checked before the raise, the overlay would be there already.
wait_until "the window to be raised" is_topmost_besides_overlay "$TARGET_WINDOW"
wait_until "the overlay above an activated window" overlays_on_top
active=$(xdotool getactivewindow)
[ "$active" = "$TARGET_WINDOW" ] || fail "the active window is $active, not the one activated"

wmctrl -i -r "$TARGET_WINDOW" -b add,fullscreen
wait_until "the window to go full-screen" sh -c "xprop -id $TARGET_WINDOW _NET_WM_STATE | grep -q FULLSCREEN"
wmctrl -i -a "$TARGET_WINDOW"
wait_until "the full-screen window to be raised" is_topmost_besides_overlay "$TARGET_WINDOW"
wait_until "the overlay above a full-screen window" overlays_on_top

# Typing goes to the window, never to the overlay.
xdotool key --window "$TARGET_WINDOW" a
xdotool key a
wait_until "keys to reach the window" grep -q KeyPress "$HARNESS_DIR/later.events"
for id in $(overlay_windows | cut -d' ' -f1); do
    [ "$(printf '%d' "$id")" != "$(xdotool getwindowfocus)" ] || fail "the overlay has the focus"
done

# A second window opened on top of everything goes below the overlay too.
harness_open_target another 300x200+1950+100
wait_until "the overlay above a new window" overlays_on_top

# So does a window that bypasses the window manager and maps itself on top
# of the whole stack, as the overlay does: the overlay raises itself again.
xmessage -xrm '*overrideRedirect: True' -geometry +300+300 "on top" 2>/dev/null &
HARNESS_PIDS+=($!)
# Xt leaves such a window unnamed; it is the one at +300+300.
popup_mapped() { xwininfo -root -children | grep -q '+300+300  +300+300$'; }
wait_until "the self-placed window" popup_mapped
wait_until "the overlay above a self-placed window" overlays_on_top
echo PASS
