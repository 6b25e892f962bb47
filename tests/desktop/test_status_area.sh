#!/usr/bin/env bash
# The status-area item in a real XEmbed tray: a new user gets the panel next
# to the item; clicks on the item open and close the panel, the middle
# button switches the overlay, Escape closes the panel, its controls change
# the running program's state, and the item's menu holds the three entries.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/status_area.sh"
status_area_start
start_tray

# First start (no preferences yet): the panel opens by itself, at the item.
harness_start_leafshade
wait_until "the item in the tray" item_is_shown
wait_until "the first-start panel" panel_is_shown
expect_panel_below_item
[ "$(xdotool getwindowfocus getwindowclassname 2>/dev/null)" = Leafshade ] ||
    wait_until "the panel to take the focus" sh -c '[ "$(xdotool getactivewindow getwindowname)" = Leafshade ]'

# Escape closes it; a click on the item opens it again, a second one closes
# it (the first click took the focus away from the panel).
xdotool key Escape
wait_until "Escape to close the panel" panel_is_hidden
click_item
wait_until "the panel after a click on the item" panel_is_shown
expect_panel_below_item
sleep 0.5
click_item
wait_until "a second click to close the panel" panel_is_hidden
sleep 0.5
# Clicking elsewhere closes it too.
click_item
wait_until "the panel again" panel_is_shown
xdotool mousemove 500 700 click 1
wait_until "a click outside to close the panel" panel_is_hidden

# A control of the panel changes the running program's state.
sleep 0.5
click_item
wait_until "the panel" panel_is_shown
field_is userEnabled false || fail "the overlay started on"
click_element "Turn Overlay On"
wait_until "the overlay to switch on from the panel" field_is userEnabled true
wait_until "the button to follow the state" "${ATSPI[@]}" extents "Turn Overlay Off"
grep -q "Leafshade status changed to Enabled" "$HARNESS_DIR/leafshade.log" || fail "no status log line"
# Changes made elsewhere show at once in the open panel.
"$LEAFSHADE" off
wait_until "the panel to follow the command line" "${ATSPI[@]}" extents "Turn Overlay On"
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
    sleep 0.5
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
menu_choose 3
wait_until "the menu's last entry to quit" sh -c "! kill -0 $LEAFSHADE_PID"
echo PASS
