#!/usr/bin/env bash
# With its extension, Leafshade's panel on GNOME is a Wayland window (no X11
# window of the panel's), placed by the extension just below the top-bar
# item, centred on it inside the monitor's work area; it is kept out of the
# shell's window lists (Alt+Tab, the dash, the shell's list of running
# applications' windows); a click on the empty desktop closes it, as a
# second click on the item does.
source "$(dirname "$0")/../gnome-harness.sh"
EXTENSION=$(gnome_extension_folder)
WAYLAND_WINDOW=${LEAFSHADE_WAYLAND_TEST_WINDOW:?set LEAFSHADE_WAYLAND_TEST_WINDOW to the Wayland test window}
if [ ! -e "$(qtpaths6 --plugin-dir 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)/platforms/libqwayland-generic.so" ]; then
    echo "SKIP: no Qt Wayland platform (qt6-wayland)"
    exit 77
fi

gnome_harness_buses
gnome_install_extension "$EXTENSION" enabled
gnome_harness_start
GNOME_KEEP_START_PANEL=1 gnome_start_leafshade
wait_until "Leafshade attached to the extension" grep -q "Attached to Leafshade's GNOME Shell extension" \
    "$HARNESS_DIR/leafshade.log"

# The panel's rectangle on the first monitor, "X Y WIDTH HEIGHT", found in a
# screenshot as what is not the plain grey desktop below the top bar (the
# overlay is off); "none" when nothing is there.
TOP_BAR_HEIGHT=$(gdbus call --session --dest io.github.leafshade.Leafshade.Shell \
    --object-path /io/github/leafshade/Leafshade/Shell \
    --method io.github.leafshade.Leafshade.Shell2.GetIndicatorGeometry | sed 's/^(\([-0-9]*\), \([-0-9]*\), [-0-9]*, \([-0-9]*\))$/\2 + \3/')
TOP_BAR_HEIGHT=$((TOP_BAR_HEIGHT))
[ "$TOP_BAR_HEIGHT" -gt 0 ] || fail "no top-bar item"
panel_on_screen() {
    local size
    size=$(gnome_screenshot_rgb "$HARNESS_DIR/shot.rgb") || return 1
    /usr/bin/python3 - "$HARNESS_DIR/shot.rgb" "$size" "${MONITOR_W[0]}" "${MONITOR_H[0]}" "$TOP_BAR_HEIGHT" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
width = int(sys.argv[2].split("x")[0])
w, h, top = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
grey = bytes((128, 128, 128))
xs, ys = [], []
for y in range(top, h):
    row = y * width * 3
    for x in range(w):
        if data[row + 3 * x:row + 3 * x + 3] != grey:
            xs.append(x)
            ys.append(y)
print(f"{min(xs)} {min(ys)} {max(xs) - min(xs) + 1} {max(ys) - min(ys) + 1}" if xs else "none")
PY
}
panel_is_shown() { [ "$(panel_on_screen)" != none ]; }
panel_is_gone() { [ "$(panel_on_screen)" = none ]; }
click_indicator() { /usr/bin/python3 "$GNOME_HARNESS_TOOLS/gnome_click_indicator.py"; }

panel_is_gone || fail "something on the desktop before the panel: $(panel_on_screen)"
read -r ix iy iw ih < <(click_indicator) || fail "no indicator to click"
wait_until "the panel to open" panel_is_shown
sleep 0.5
read -r px py pw ph < <(panel_on_screen)
gnome_screenshot "$HARNESS_DIR/panel.png"
if [ -n "${LEAFSHADE_KEEP_SCREENSHOT:-}" ]; then cp "$HARNESS_DIR/panel.png" "$LEAFSHADE_KEEP_SCREENSHOT"; fi
[ -z "$(xdotool search --name '^Leafshade$' 2>/dev/null)" ] || fail "the panel is an X11 window"
# Just below the item (the top bar's bottom is the work area's top), centred
# on it unless the monitor's edge is nearer.
[ "$py" -eq $((iy + ih)) ] || fail "the panel's top $py is not just below the item ($iy+$ih)"
want=$((ix + iw / 2 - pw / 2))
[ "$want" -le $((MONITOR_W[0] - pw)) ] || want=$((MONITOR_W[0] - pw))
[ "$want" -ge 0 ] || want=0
[ $((px - want)) -le 2 ] && [ $((want - px)) -le 2 ] ||
    fail "the panel at x $px (width $pw) is not centred on the item at $ix+$iw (expected $want)"
echo "panel at $px,$py ${pw}x$ph under the item at $ix,$iy ${iw}x$ih"

# A second click on the item closes it; a click on the empty desktop too.
click_indicator >/dev/null || fail "no indicator to click the second time"
wait_until "the panel to close at the item" panel_is_gone
click_indicator >/dev/null || fail "no indicator to click the third time"
wait_until "the panel to open again" panel_is_shown
gnome_click 200 500
wait_until "the panel to close at a click on the desktop" panel_is_gone

# Out of the window lists: with two windows behind it, Alt+Tab from the open
# panel goes to the one before the last, as it would from the last.
open_window() {
    harness_spawn "$1.out" "$WAYLAND_WINDOW" "$1"
    wait_until "the window $1" gnome_window_listed "$1"
    wait_until "the window $1 to have the focus" gnome_window_focused "$1"
}
open_window org.example.First
open_window org.example.Second
click_indicator >/dev/null || fail "no indicator to click with the windows open"
second_has_lost_focus() { ! gnome_window_focused org.example.Second; }
wait_until "the panel to take the focus" second_has_lost_focus
gnome_windows | grep -q Leafshade && fail "the shell's window list has the panel: $(gnome_windows)"
gnome_keys Alt_L+Tab
wait_until "Alt+Tab to go to the first window" gnome_window_focused org.example.First
echo "PASS"
