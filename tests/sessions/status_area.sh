# Helpers for the tests of the status-area item and its panel. Source after
# harness.sh; call status_area_start instead of harness_start.
#
# The test runs in its own session bus with the accessibility bus on it, so
# the panel can be read and pressed as a screen reader would (atspi.py).

# Re-runs the calling script inside a private session bus.
if [ -z "${STATUS_AREA_SESSION:-}" ]; then
    STATUS_AREA_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi

# These tests are about the panel: the harness leaves it open.
export HARNESS_KEEP_PANEL=1

ATSPI=(/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/atspi.py")

status_area_start() {
    local bus=$DBUS_SESSION_BUS_ADDRESS
    harness_start
    export DBUS_SESSION_BUS_ADDRESS=$bus
    # Services the bus starts itself (the accessibility bus, when asked for
    # before the launcher below has taken its name; a host's settings) use
    # this test's folders and display. With the bus's own environment, from
    # before the harness made them, the accessibility bus of every test run
    # at the same time would share one socket in the user's cache folder, and
    # a test would now and then read another test's panel, or none.
    dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME \
        XDG_RUNTIME_DIR DISPLAY
    harness_spawn atspi.log /usr/libexec/at-spi-bus-launcher --launch-immediately
    wait_until "the accessibility bus" dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}

# The selection's owner window, or 0x0.
selection_owner() {
    /usr/bin/python3 -c '
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.restype = ctypes.c_ulong
d = ctypes.c_void_p(x.XOpenDisplay(None))
print(hex(x.XGetSelectionOwner(d, ctypes.c_ulong(x.XInternAtom(d, sys.argv[1].encode(), 0)))))' "$1"
}

tray_is_running() { [ "$(selection_owner _NET_SYSTEM_TRAY_S0)" != 0x0 ]; }

# A real XEmbed tray along the top of the first monitor, reserving its
# height, items at its right end.
start_tray() {
    harness_spawn trayer.log trayer --edge top --align right --widthtype request --height 24 \
        --SetDockType true --SetPartialStrut true --transparent false --tint 0x404040 --monitor 0
    TRAY_PID=$LAST_PID
    wait_until "the tray" tray_is_running
}

# "<id> <x> <y> <width> <height>" of Leafshade's shown windows but the overlay.
leafshade_windows() {
    local id
    for id in $(xdotool search --onlyvisible --class '^leafshade$' 2>/dev/null); do
        [ "$(xdotool getwindowname "$id")" != "Leafshade overlay" ] || continue
        eval "$(xdotool getwindowgeometry --shell "$id")"
        echo "$id $X $Y $WIDTH $HEIGHT"
    done
}

# The item is Leafshade's small window inside the tray, the panel its wide one.
item_geometry() { leafshade_windows | awk '$4 <= 64 && $5 <= 64 { print $2, $3, $4, $5; exit }'; }
panel_geometry() { leafshade_windows | awk '$4 >= 300 { print $2, $3, $4, $5; exit }'; }
item_is_shown() { [ -n "$(item_geometry)" ]; }
panel_is_shown() { [ -n "$(panel_geometry)" ]; }
panel_is_hidden() { ! panel_is_shown; }

# The item's menu: a window of its own, wider than the item, narrower than
# the panel.
menu_is_shown() { leafshade_windows | awk '$4 > 64 && $4 < 300 { found = 1 } END { exit !found }'; }

# "<x> <y> <time in ms>" of each button's last click through click_at.
declare -A LAST_CLICK=()

# Clicks BUTTON at X,Y as a person would. Two presses of one button on one
# spot within the double-click interval (400 ms, the toolkit's and GTK's
# default; nothing here changes it) are a double click, and the second
# press is not a click: on the item it brings no menu, does not switch the
# overlay and, for the left button, does not open the panel again. A
# person's next click on the same spot comes later than that. There is
# nothing to wait for but the time, so the wait is the interval's rest.
click_at() {
    local x=$1 y=$2 button=${3:-1} last_x last_y last_time now
    if [ -n "${LAST_CLICK[$button]:-}" ]; then
        read -r last_x last_y last_time <<<"${LAST_CLICK[$button]}"
        now=$(date +%s%3N)
        if (((x - last_x) ** 2 + (y - last_y) ** 2 <= 25 && now - last_time < 450)); then
            sleep "0.$(printf '%03d' $((450 - (now - last_time))))"
        fi
    fi
    xdotool mousemove "$x" "$y" click "$button"
    LAST_CLICK[$button]="$x $y $(date +%s%3N)"
}

# Succeeds once no window of the program holds the keyboard focus, as the
# toolkit sees it.
program_has_no_focus() { [ "$(leafshade_ask focus)" = "focus=-" ]; }

click_item() {
    local x y w h
    # The toolkit takes in that the program lost the focus a moment (a tenth
    # of a second) after its last window closed, and then closes any popup
    # of the program still open: a menu opened by a click in that moment
    # closes again at once. Nobody right-clicks that fast after closing the
    # panel; a script does, so with nothing of the program shown it waits
    # until the program has let the focus go.
    if ! panel_is_shown && ! menu_is_shown; then
        wait_until "the program to let the focus go" program_has_no_focus
    fi
    read -r x y w h <<<"$(item_geometry)"
    click_at $((x + w / 2)) $((y + h / 2)) "${1:-1}"
}

# Clicks the centre of the shown element with this accessible name (and
# this role, when given).
click_element() {
    local box
    # The accessibility bus learns of a window's elements a moment after the
    # window shows.
    local deadline=$((SECONDS + HARNESS_TIMEOUT))
    until box=$("${ATSPI[@]}" extents "$@" 2>/dev/null) && [[ $box =~ ^-?[0-9]+\ -?[0-9]+\ [1-9][0-9]*\ [1-9][0-9]*$ ]]; do
        [ $SECONDS -lt $deadline ] || fail "no shown element named '$1'"
        sleep 0.2
    done
    local x y w h
    read -r x y w h <<<"$box"
    click_at $((x + w / 2)) $((y + h / 2)) 1
}

status_field() {
    "$LEAFSHADE" status --json | python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)['$1']))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }

# Fails unless the panel hangs right below the item: its top edge on the
# tray's lower edge (or just below), the item's centre within its width,
# and all of it on the first monitor.
expect_panel_below_item() {
    local ix iy iw ih px py pw ph
    read -r ix iy iw ih <<<"$(item_geometry)"
    read -r px py pw ph <<<"$(panel_geometry)"
    local centre=$((ix + iw / 2))
    ((py >= iy + ih - 1 && py <= 24 + 2)) || fail "panel top $py is not just below the item (y $iy, height $ih)"
    ((px <= centre && centre <= px + pw)) || fail "panel $px+$pw does not hang from the item at x $centre"
    ((px >= 0 && px + pw <= MONITOR_W[0] && py + ph <= MONITOR_H[0])) || fail "panel $px,$py ${pw}x$ph leaves the monitor"
}
