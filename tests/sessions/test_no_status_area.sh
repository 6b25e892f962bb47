#!/usr/bin/env bash
# Without a status area the panel is an ordinary window: it opens at start
# and on every further `leafshade`, and closing it does not quit. A tray that
# starts later still gets the item, which then opens the panel beside it;
# once that tray is gone, the ordinary window serves again. A start at login
# (--autostart) still opens the window, the only way to reach Leafshade.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/status_area.sh"
status_area_start

harness_start_leafshade
wait_until "the panel window at start" panel_is_shown
window=$(leafshade_windows | awk '$4 >= 300 { print $1; exit }')
[ "$(xdotool getwindowname "$window")" = Leafshade ] || fail "window title $(xdotool getwindowname "$window")"
# An ordinary window: a normal window the window manager frames.
xprop -id "$window" _NET_WM_WINDOW_TYPE | grep -q '= _NET_WM_WINDOW_TYPE_NORMAL$' ||
    fail "not a normal window: $(xprop -id "$window" _NET_WM_WINDOW_TYPE)"
xprop -id "$window" _NET_FRAME_EXTENTS | grep -qv '= 0, 0, 0, 0' || fail "the window has no frame"
xprop -id "$window" _NET_WM_STATE | grep -q SKIP_TASKBAR && fail "the window is kept out of the task bar"
item_is_shown && fail "an item without a tray"

# Closing the window leaves Leafshade running; another start opens it again.
wmctrl -c Leafshade
wait_until "the window to close" panel_is_hidden
# A quit would follow within a turn or two of the loop; nothing tells that
# none is coming, so the wait has a fixed length.
sleep 1
kill -0 "$LEAFSHADE_PID" || fail "closing the window quit Leafshade"
"$LEAFSHADE" || fail "a second start"
wait_until "the panel window from a second start" panel_is_shown
# Its controls work as in the tray's panel.
click_element "Paper texture" "check box"
wait_until "the overlay to switch on from the window" field_is userEnabled true
wmctrl -c Leafshade
wait_until "the window to close" panel_is_hidden

# The desktop's tray comes up after the program: the item appears in it.
start_tray
wait_until "the item in the late tray" item_is_shown
click_item
wait_until "the panel from the late item" panel_is_shown
expect_panel_below_item
xdotool key Escape
wait_until "Escape to close the panel" panel_is_hidden

# The tray goes away again: another start opens the ordinary window.
kill "$TRAY_PID"
harness_forget_pid "$TRAY_PID"
tray_is_gone() { ! tray_is_running; }
wait_until "the tray to go" tray_is_gone
"$LEAFSHADE" || fail "a start after the tray went"
wait_until "the panel window after the tray went" panel_is_shown
window=$(leafshade_windows | awk '$4 >= 300 { print $1; exit }')
xprop -id "$window" _NET_WM_WINDOW_TYPE | grep -q '= _NET_WM_WINDOW_TYPE_NORMAL$' ||
    fail "not an ordinary window after the tray went: $(xprop -id "$window" _NET_WM_WINDOW_TYPE)"

"$LEAFSHADE" quit || fail "quit"
harness_forget_pid "$LEAFSHADE_PID"
rm -f "$XDG_CONFIG_HOME/leafshade/preferences.json"
harness_start_leafshade --autostart
wait_until "the panel window after a start at login without a tray" panel_is_shown
item_is_shown && fail "an item without a tray"
echo PASS
