#!/usr/bin/env bash
# On KWin the panel hangs from the status-area item where the tray's host
# says it was clicked (Plasma's tray passes the point in Activate), placed
# through KWin's shell: on a 1280x720 screen at scale 1.5 with the tray at
# the bottom right it sits on the bar, inside the screen, out of the task
# bar and the window switcher; with the schedule open it grows upwards and
# no further than the bar, scrolling; another window taking the focus closes
# it. Plasma's tray is not installed here: the test's host registers the
# item and clicks it as Plasma's does.
source "$(dirname "$0")/kwin-harness.sh"
# KWin's scripts tell what KWin made of the panel through its log.
export QT_LOGGING_RULES="kwin_scripting.debug=true"
kwin_grant_window_list
kwin_harness_start 1 1280x720 1.5

HOST=(/usr/bin/python3 "$(dirname "$0")/sni_host.py")
ATSPI=(/usr/bin/python3 "$(dirname "$0")/atspi.py")
harness_spawn sni-host.log "${HOST[@]}" serve
wait_until "the tray's watcher" kwin_bus_has org.kde.StatusNotifierWatcher
harness_spawn atspi.log /usr/libexec/at-spi-bus-launcher --launch-immediately
wait_until "the accessibility bus" kwin_bus_has org.a11y.Bus
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# As at login: the item only, no first panel.
harness_spawn leafshade.log "$LEAFSHADE" --autostart
LEAFSHADE_PID=$LAST_PID
leafshade_wait_until_it_answers
wait_until "the item registered with the tray" "${HOST[@]}" items

# Sets PANEL to "x y width height skipTaskbar skipSwitcher active" of the
# panel as KWin has it, or to nothing while it is not shown. (Not to be
# called in a subshell: KWin's scripts are numbered.)
panel_in_kwin() {
    local marker="leafshade-panel-$((kwin_scripts + 1))"
    kwin_run_script report "
kwinWindows().forEach(function (w) {
    if (String(w.resourceClass) === 'leafshade' && w.caption === 'Leafshade') {
        var g = w.frameGeometry;
        print('$marker', g.x, g.y, g.width, g.height, w.skipTaskbar, w.skipSwitcher, w.active);
    }
});
print('$marker-end');" || return 1
    local tries
    for tries in $(seq 50); do
        grep -q "$marker-end" "$HARNESS_DIR/kwin.log" && break
        sleep 0.1
    done
    PANEL=$(grep -o "$marker .*" "$HARNESS_DIR/kwin.log" | sed "s/^$marker //" | tail -n 1 || true)
}
# The screen as a PNG in $LEAFSHADE_SCREENSHOTS, when that is set, for a
# person to look at.
keep_screenshot() {
    [ -n "${LEAFSHADE_SCREENSHOTS:-}" ] || return 0
    kwin_screenshot Virtual-0 "$HARNESS_DIR/$1.rgb" >/dev/null &&
        convert -size 1920x1080 -depth 8 "rgb:$HARNESS_DIR/$1.rgb" "$LEAFSHADE_SCREENSHOTS/$1.png" ||
        echo "no screenshot $1"
}
scroll_bars() { "${ATSPI[@]}" dump | grep -c "^scroll bar" || true; }
panel_is_placed() { panel_in_kwin && [ -n "$PANEL" ]; }
panel_is_gone() { panel_in_kwin && [ -z "$PANEL" ]; }

# Plasma's tray at the bottom, 44 logical pixels high: the point it gives
# is on the bar's top edge above the item, near the right end.
BAR_TOP=676
"${HOST[@]}" activate 1200 "$BAR_TOP" || fail "the host could not click the item"
wait_until "the panel placed by KWin" panel_is_placed
sleep 0.5
panel_in_kwin
read -r x y width height skip_taskbar skip_switcher active <<<"$PANEL"
echo "panel at ${x},${y} ${width}x${height}, skipTaskbar=$skip_taskbar skipSwitcher=$skip_switcher active=$active"
# KWin reports logical pixels, possibly fractional at scale 1.5.
read -r x y width height < <(/usr/bin/python3 -c 'import sys; print(*(round(float(v)) for v in sys.argv[1:]))' \
    "$x" "$y" "$width" "$height")
[ "$skip_taskbar" = true ] || fail "the panel has a task-bar entry"
[ "$skip_switcher" = true ] || fail "the panel is in the window switcher"
[ $((y + height)) -eq "$BAR_TOP" ] || fail "the panel's bottom is at $((y + height)), not on the bar at $BAR_TOP"
[ "$x" -ge 0 ] && [ $((x + width)) -le 1280 ] || fail "the panel leaves the screen: x $x, width $width"
[ "$x" -le 1200 ] && [ $((x + width)) -ge 1200 ] || fail "the panel is not above the item: x $x, width $width"
keep_screenshot kwin-panel
[ "$(scroll_bars)" -eq 0 ] || fail "the panel fits but shows a scroll bar"

# The schedule opened: taller than the room above the bar, so the panel
# fills that room, still ending on the bar, and scrolls.
"${ATSPI[@]}" press "Expand Schedule" || fail "cannot open the schedule section"
schedule_open_and_placed() {
    local grown_y grown_height
    panel_in_kwin
    read -r grown_y grown_height < <(echo "$PANEL" | /usr/bin/python3 -c 'import sys; v = sys.stdin.read().split(); print(round(float(v[1])), round(float(v[3])))')
    [ "$grown_height" -gt "$height" ] && [ $((grown_y + grown_height)) -eq "$BAR_TOP" ] && [ "$grown_y" -ge 0 ]
}
wait_until "the panel grown upwards, ending on the bar" schedule_open_and_placed
[ "$(scroll_bars)" -gt 0 ] || fail "the panel is taller than the room but shows no scroll bar"
keep_screenshot kwin-panel-schedule

# Another window taking the focus closes the panel, as a click elsewhere does.
harness_spawn window.log "$LEAFSHADE_WAYLAND_TEST_WINDOW" org.example.Other
kwin_run_script focus-other "
function focusOther(w) {
    if (w.caption === 'org.example.Other')
        kwinActivate(w);
}
kwinWindows().forEach(focusOther);
kwinWindowAdded.connect(focusOther);"
wait_until "the panel closed when another window took the focus" panel_is_gone
echo PASS
