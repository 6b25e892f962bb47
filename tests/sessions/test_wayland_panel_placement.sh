#!/usr/bin/env bash
# On sway the panel hangs from the status-area item: a new user's first
# panel from the end of the bar where the tray is, and a click on the item in
# the tray of a bar along the top of the second output (swaybar, which
# reserves its height and keeps the tray's watcher) opens the panel just
# below the bar, at the item, inside that output, floating; it closes when
# another window takes the focus. Headless sway has no pointer to click
# with: the click comes as the host's Activate(x, y) at the item, the call
# waybar makes.
HARNESS_MONITORS="HEADLESS-1:1920x1080+0+0@1 HEADLESS-2:1280x720+1920+0@1"
BAR_HEIGHT=30
# The bar is started by the test, on the session bus it makes.
WAYLAND_EXTRA_CONFIG="bar {
    id top
    output HEADLESS-2
    position top
    height $BAR_HEIGHT
    tray_output HEADLESS-2
    swaybar_command /bin/true
}"
source "$(dirname "$0")/wayland-harness.sh"
wayland_harness_start

as_user_command
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
harness_spawn dbus.log "${AS_USER[@]}" dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS"
wait_until "the session bus" test -S "$XDG_RUNTIME_DIR/bus"
as_user_command
harness_spawn swaybar.log "${AS_USER[@]}" swaybar -b top
bus_has() {
    "${AS_USER[@]}" dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:"$1" | grep -q "boolean true"
}
wait_until "swaybar's tray watcher" bus_has org.kde.StatusNotifierWatcher

# A new user: the first panel opens by itself once the item is in the
# tray, a moment later, and hangs from the bar's end where the tray sits
# (swaybar tells nowhere where its items are); it is written down as seen.
now_ms() { echo $(($(date +%s%N) / 1000000)); }
registered() {
    "${AS_USER[@]}" dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:RegisteredStatusNotifierItems | grep -q StatusNotifierItem
}
HARNESS_KEEP_PANEL=1 wayland_start_leafshade
wait_until "the item registered with swaybar's tray" registered
registered_at=$(now_ms)
wait_until "the first panel" wayland_panel_is_shown
echo "first panel $(($(now_ms) - registered_at)) ms after the item registered (polled)"
panel_is_below_bar_end() {
    read -r x y width height <<<"$(wayland_window_rect leafshade)"
    [ "$y" -eq "$BAR_HEIGHT" ] && [ $((x + width)) -eq 3200 ] && [ "$x" -ge 1920 ]
}
wait_until "the first panel below the bar at its right end" panel_is_below_bar_end
preferences="$HARNESS_DIR/home/.config/leafshade/preferences.json"
wait_until "the first panel written down as seen" grep -q '"firstPanelShown": *true' "$preferences"
swaymsg -q '[app_id="^leafshade$"] kill' || fail "cannot close the panel"
wait_until "the first panel to close" wayland_panel_is_gone
# A click on the item just after the panel lost the focus is taken for the
# click that took it; a person's next click comes later.
sleep 0.5

# The tray sits at the bar's right end: its only item is the last few
# pixels.
ITEM_X=$((1920 + 1280 - 12))
ITEM_Y=$((BAR_HEIGHT / 2))
cp "$(dirname "$0")/sni_host.py" "$HARNESS_DIR/sni_host.py"
"${AS_USER[@]}" /usr/bin/python3 "$HARNESS_DIR/sni_host.py" activate "$ITEM_X" "$ITEM_Y" ||
    fail "could not click the item"
wait_until "the panel window after a click on the item" wayland_panel_is_shown
panel_is_below_bar() {
    read -r x y width height <<<"$(wayland_window_rect leafshade)"
    [ "$y" -eq "$BAR_HEIGHT" ] && [ "$x" -ge 1920 ] && [ $((x + width)) -le 3200 ] &&
        [ "$x" -le "$ITEM_X" ] && [ $((x + width)) -ge "$ITEM_X" ] && [ $((y + height)) -le 720 ]
}
wait_until "the panel below the bar at the item, inside the right output" panel_is_below_bar
echo "panel at $(wayland_window_rect leafshade)"
if [ -n "${LEAFSHADE_SCREENSHOTS:-}" ]; then
    grim -o HEADLESS-2 "$LEAFSHADE_SCREENSHOTS/sway-panel.png" || echo "no screenshot"
fi

# Another window taking the focus closes it.
wayland_open_window org.example.Other
swaymsg -q '[app_id="^org.example.Other$"] focus' || true
wait_until "the panel closed when another window took the focus" wayland_panel_is_gone
echo PASS
