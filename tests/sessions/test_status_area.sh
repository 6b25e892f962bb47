#!/usr/bin/env bash
# The status-area item in a real XEmbed tray: a new user gets the panel next
# to the item; clicks on the item open and close the panel, the middle
# button switches the overlay, Escape closes the panel, its controls change
# the running program's state, and the item's menu holds the three entries.
# A new user's start at login (--autostart) shows the item but no panel.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/status_area.sh"
status_area_start
start_tray

# First start (no preferences yet): the panel opens by itself, at the item.
harness_start_leafshade
wait_until "the item in the tray" item_is_shown
wait_until "the first-start panel" panel_is_shown
expect_panel_below_item
# The item's icon and the panel are drawn without Qt's SVG module and image
# format plugins, which would stay resident once loaded.
loaded=$(awk '/libQt6Svg|\/imageformats\/|\/iconengines\// { print $6 }' "/proc/$LEAFSHADE_PID/maps" | sort -u)
[ -z "$loaded" ] || fail "the item or the panel loaded:
$loaded"
# A popup of the item, not a window of its own: no task bar button, not in
# the pager, a popup's window type.
panel_window=$(leafshade_windows | awk '$4 >= 300 { print $1; exit }')
states=$(xprop -id "$panel_window" _NET_WM_STATE)
for state in _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER _NET_WM_STATE_ABOVE; do
    grep -q "$state" <<<"$states" || fail "the panel lacks $state: $states"
done
xprop -id "$panel_window" _NET_WM_WINDOW_TYPE | grep -q '= _NET_WM_WINDOW_TYPE_POPUP_MENU' ||
    fail "not a popup's window type: $(xprop -id "$panel_window" _NET_WM_WINDOW_TYPE)"
[ "$(xdotool getwindowfocus getwindowclassname 2>/dev/null)" = Leafshade ] ||
    wait_until "the panel to take the focus" sh -c '[ "$(xdotool getactivewindow getwindowname)" = Leafshade ]'

# Escape closes it; a click on the item opens it again, a second one closes
# it (the first click took the focus away from the panel).
xdotool key Escape
wait_until "Escape to close the panel" panel_is_hidden
click_item
wait_until "the panel after a click on the item" panel_is_shown
expect_panel_below_item
xprop -id "$panel_window" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR ||
    fail "shown again, the panel is in the task bar: $(xprop -id "$panel_window" _NET_WM_STATE)"
click_item
wait_until "a second click to close the panel" panel_is_hidden

# Seen once, the first panel never opens by itself again, although no
# setting changed: the file says that it was shown, and nothing else.
PREFERENCES=$XDG_CONFIG_HOME/leafshade/preferences.json
stored_keys() { /usr/bin/python3 -c 'import json, sys; print(" ".join(sorted(json.load(open(sys.argv[1])))))' "$1"; }
first_panel_is_remembered() { [ -f "$PREFERENCES" ] && [ "$(stored_keys "$PREFERENCES")" = firstPanelShown ]; }
wait_until "the first panel to be remembered" first_panel_is_remembered
grep -q '"firstPanelShown": true' "$PREFERENCES" || fail "not a Boolean true: $(cat "$PREFERENCES")"
"$LEAFSHADE" quit || fail "quit"
wait_until "Leafshade to quit" sh -c "! kill -0 $LEAFSHADE_PID"
harness_forget_pid "$LEAFSHADE_PID"
harness_start_leafshade
wait_until "the item after a second start" item_is_shown
# Past the wait for the item's place, two seconds.
sleep 3
panel_is_hidden || fail "the first panel opened again at a second start: $(leafshade_windows)"
[ "$(stored_keys "$PREFERENCES")" = firstPanelShown ] || fail "a start changed the file: $(cat "$PREFERENCES")"

# Clicking elsewhere closes it too, and a click on the item at once after
# opens it again: the panel closed for the click elsewhere, not for this one.
click_item
wait_until "the panel again" panel_is_shown
xdotool mousemove 500 700 click 1
wait_until "a click outside to close the panel" panel_is_hidden

# A control of the panel changes the running program's state.
click_item
wait_until "the panel at once after a click outside" panel_is_shown
field_is userEnabled false || fail "the overlay started on"
click_element "Paper texture" "check box"
wait_until "the overlay to switch on from the panel" field_is userEnabled true
wait_until "the switch to follow the state" "${ATSPI[@]}" checked "Paper texture" "check box"
grep -q "Leafshade status changed to Enabled" "$HARNESS_DIR/leafshade.log" || fail "no status log line"
# Changes made elsewhere show at once in the open panel.
"$LEAFSHADE" off
wait_until "the panel to follow the command line" sh -c '! "$@"' _ "${ATSPI[@]}" checked "Paper texture" "check box"
xdotool key Escape
wait_until "Escape to close the panel" panel_is_hidden

# The middle button switches the overlay without opening the panel.
click_item 2
wait_until "a middle click to switch the overlay on" field_is userEnabled true
panel_is_hidden || fail "a middle click opened the panel: $(leafshade_windows)"

# Another `leafshade` opens the panel at the item.
"$LEAFSHADE" || fail "a second start"
wait_until "the panel from a second start" panel_is_shown
expect_panel_below_item
xdotool key Escape
wait_until "Escape to close the panel" panel_is_hidden

# The item's menu, walked with the keyboard as a person would: "Open Panel",
# then the on/off switch, then "Quit Leafshade". (Menus are popups, which the
# toolkit keeps out of the accessibility tree.)
menu_choose() {
    click_item 3
    wait_until "the item's menu" menu_is_shown
    local i
    for ((i = 0; i < $1; i++)); do xdotool key Down; done
    xdotool key Return
}
menu_choose 1
wait_until "the panel from the menu's first entry" panel_is_shown
expect_panel_below_item
xdotool key Escape
wait_until "Escape to close the panel" panel_is_hidden
menu_choose 2
wait_until "the menu's second entry to switch the overlay off" field_is userEnabled false
# Nothing the X server refused on the way (a request on a window already gone).
grep -q "X error" "$HARNESS_DIR/leafshade.log" && fail "X errors: $(grep "X error" "$HARNESS_DIR/leafshade.log")"
menu_choose 3
wait_until "the menu's last entry to quit" sh -c "! kill -0 $LEAFSHADE_PID"
harness_forget_pid "$LEAFSHADE_PID"

# A new user again, started by the session at login: the item, no panel,
# even after the tray's grace time and the first panel's placement.
rm -f "$XDG_CONFIG_HOME/leafshade/preferences.json"
harness_start_leafshade --autostart
wait_until "the item after a start at login" item_is_shown
# Nothing would say that no panel is coming: the wait outlasts the tray's
# grace time and the first panel's placement, two seconds each.
sleep 3
panel_is_hidden || fail "a start at login opened the panel: $(leafshade_windows)"
# The entry listed twice, or Leafshade started by hand first: the running
# one is left alone.
"$LEAFSHADE" --autostart || fail "a second start at login"
# The running one has answered; a panel it opened would show within a turn
# or two of its loop and the window manager's.
sleep 1
panel_is_hidden || fail "a second start at login opened the panel"
kill -0 "$LEAFSHADE_PID" || fail "the first Leafshade went away"
# The panel is still one click away.
click_item
wait_until "the panel after a start at login" panel_is_shown
echo PASS
