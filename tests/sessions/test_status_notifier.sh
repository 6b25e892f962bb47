#!/usr/bin/env bash
# The status-area item over StatusNotifierItem, the D-Bus protocol most
# desktops' trays speak, with a real host: the Xfce panel's tray. The host
# comes up after Leafshade, as at a login where the desktop's panel starts
# late: the item registers once the host's watcher appears, carries the
# program's picture, and the host's clicks open the panel hanging from the
# host's panel and switch the overlay.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/status_area.sh"
command -v xfce4-panel >/dev/null || {
    echo "SKIP: xfce4-panel (the StatusNotifierItem host) is not installed"
    exit 77
}
# The panel's settings service is started by the bus, with this test's
# folders (status_area_start sees to that).
status_area_start

# One panel along the top of the first monitor holding only the tray, so
# the first item sits at its left end.
PANEL_HEIGHT=28
mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
cat >"$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="$PANEL_HEIGHT"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML

# The bus names of the items the host's watcher knows.
registered_items() {
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:RegisteredStatusNotifierItems 2>/dev/null | grep -o '"[^"/]*/' | tr -d '"/'
}
item_property() {
    gdbus call --session --dest "$ITEM" --object-path /StatusNotifierItem \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"
}

# First start with no tray at all: after its grace the panel opens as an
# ordinary window; the user closes it.
harness_start_leafshade
wait_until "the panel window of a start without a tray" panel_window_is_shown
wmctrl -c Leafshade
wait_until "the panel window to close" panel_is_hidden

harness_spawn xfce4-panel.log xfce4-panel
item_is_registered() { [ -n "$(registered_items)" ]; }
wait_until "the item to register with the host's watcher" item_is_registered
ITEM=$(registered_items | head -n 1)
pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:$ITEM" | awk '/uint32/ { print $2 }')
[ "$pid" = "$LEAFSHADE_PID" ] || fail "the registered item $ITEM belongs to process $pid, not Leafshade"

# A picture the host can show without Leafshade's icon being installed: the
# name of a theme icon, or pixels (ARGB, at least one opaque).
icon=$(item_property IconName)
pixels=$(item_property IconPixmap)
# Through a file: a few sizes of pixels outgrow what one argument may hold.
printf '%s' "$pixels" >"$HARNESS_DIR/icon-pixmap"
/usr/bin/python3 - "$icon" "$HARNESS_DIR/icon-pixmap" <<'CHECK' || fail "the item has no picture: IconName $icon, IconPixmap ${pixels:0:80}"
import re, sys
name, pixmaps = sys.argv[1], open(sys.argv[2]).read()
if re.search(r"<'[^']+'>", name):
    sys.exit(0)
for width, height, data in re.findall(r"\((\d+), (\d+), \[byte ([^\]]*)\]", pixmaps):
    values = [int(v, 16) for v in data.split(", ")]
    if len(values) == 4 * int(width) * int(height) and any(values[i] == 0xff for i in range(0, len(values), 4)):
        sys.exit(0)
sys.exit(1)
CHECK
field_is userEnabled false || fail "the overlay started on"

# A click on the item opens the panel below the host's panel, at the item.
click_at 14 $((PANEL_HEIGHT / 2)) 1
wait_until "the panel after a click on the item" panel_is_shown
read -r px py pw ph <<<"$(panel_geometry)"
((py >= PANEL_HEIGHT - 1 && py <= PANEL_HEIGHT + 2)) || fail "panel top $py is not just below the host's panel"
((px <= 14 && 14 <= px + pw)) || fail "panel $px+$pw does not hang from the item"
click_element "Turn Overlay On"
wait_until "the overlay to switch on from the panel" field_is userEnabled true
xdotool key Escape
wait_until "Escape to close the panel" panel_is_hidden

# The middle button switches the overlay without opening the panel.
click_at 14 $((PANEL_HEIGHT / 2)) 2
wait_until "a middle click to switch the overlay off" field_is userEnabled false
panel_is_hidden || fail "a middle click opened the panel: $(leafshade_windows)"

# The host tells nothing of the item's place, so the click is all there is:
# a click at the top of the host's panel or at its bottom opens the panel
# at the same height, below the host's panel on this monitor (the second
# monitor reserves nothing, so the desktop's one work area says nothing).
expect_panel_below_host() {
    read -r px py pw ph <<<"$(panel_geometry)"
    ((py >= PANEL_HEIGHT - 1 && py <= PANEL_HEIGHT + 2)) || fail "panel top $py is not just below the host's panel ($1)"
    ((px <= 14 && 14 <= px + pw)) || fail "panel $px+$pw does not hang from the item ($1)"
}
for y in 1 $((PANEL_HEIGHT - 3)); do
    click_at 14 "$y" 1
    wait_until "the panel after a click at y $y" panel_is_shown
    expect_panel_below_host "a click at y $y"
    xdotool key Escape
    wait_until "Escape to close the panel" panel_is_hidden
done
# Another `leafshade` while the pointer is on the other monitor: the panel
# opens at the item, where it was last clicked, not at the pointer.
xdotool mousemove 2600 600
"$LEAFSHADE" || fail "a second start"
wait_until "the panel from a second start" panel_is_shown
expect_panel_below_host "a second start"
xdotool key Escape
wait_until "Escape to close the panel" panel_is_hidden

# A new user with the host already there: nothing was clicked yet, and the
# host does not tell where its item is, so the first panel hangs from the
# end of the host's bar where trays sit by default (its right end), below
# the bar: not in the middle of the screen, not under the pointer.
"$LEAFSHADE" quit || fail "quit"
wait_until "Leafshade to quit" sh -c "! kill -0 $LEAFSHADE_PID"
harness_forget_pid "$LEAFSHADE_PID"
rm -f "$XDG_CONFIG_HOME/leafshade/preferences.json"
xdotool mousemove 2600 600
harness_start_leafshade
wait_until "the first-start panel" panel_is_shown
read -r px py pw ph <<<"$(panel_geometry)"
((py >= PANEL_HEIGHT - 1 && py <= PANEL_HEIGHT + 2 && px + pw == MONITOR_W[0])) ||
    fail "the first panel at $px,$py (${pw}x$ph) does not hang below the bar at the primary monitor's right end"
# Once seen, never again by itself, with no setting changed.
xdotool key Escape
wait_until "Escape to close the panel" panel_is_hidden
"$LEAFSHADE" quit || fail "quit"
wait_until "Leafshade to quit" sh -c "! kill -0 $LEAFSHADE_PID"
harness_forget_pid "$LEAFSHADE_PID"
harness_start_leafshade
wait_until "the item to register again" item_is_registered
sleep 2
panel_is_hidden || fail "the first panel opened again at a second start: $(leafshade_windows)"
echo PASS
