#!/usr/bin/env bash
# Measures the running program's memory with the overlay off, before and
# after the panel was shown, on a real desktop:
#   sway   headless sway, two 1920x1080 outputs; the panel opens at start
#          (no status area there) and is closed (target: at most 40 MB)
#   kwin   KWin's virtual back end, two outputs of 1280x720 logical pixels
#          at scale 1.5; the panel opens at start (no status area there)
#          and is closed (target: at most 40 MB)
#   x11    Xvfb with openbox and picom, two 1920x1080 monitors and a real
#          XEmbed tray (trayer); the panel is opened from the item and
#          closed (target: at most 35 MB)
#   x11-no-tray  the same desktop without a tray, started by `leafshade on`:
#          the panel opens at start as a window and is closed; needs no
#          test hooks, so it measures a release build too (target: at most
#          35 MB)
# Each line gives the resident size, its anonymous part and the
# proportional size (PSS, shared pages divided among their users), all from
# /proc/<pid>/smaps_rollup, and what of it is the graphics driver: Mesa's
# EGL/GLX vendor libraries, its DRI driver, LLVM and GBM, which a program
# that draws no OpenGL should not map at all. The closed panel's memory
# is given back ten seconds after it closed; those figures are taken after
# twelve. On X11 it also times the click on the item to the panel mapped
# again after that, when the panel is built anew.
# With SHOW_MAPPINGS=<n> each line is followed by the n mappings with the
# most resident memory, to see where it goes.
# usage: LEAFSHADE=build/ci/src/desktop/leafshade \
#        LEAFSHADE_WAYLAND_TEST_WINDOW=build/ci/tests/leafshade-wayland-test-window \
#        bench/measure-memory.sh [sway|kwin|x11|x11-no-tray]...   (sway, kwin and x11 by default)
# The program must be built with the test hooks (the ci or dev preset), but
# for x11-no-tray.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export BENCH_HERE=$here
modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(sway kwin x11)

# memory_line <label> <pid>: one line of figures.
memory_line() {
    local label=$1 pid=$2
    /usr/bin/python3 - "$label" "$pid" <<'FIGURES'
import os, re, sys
label, pid = sys.argv[1], sys.argv[2]
rollup = {}
for line in open(f"/proc/{pid}/smaps_rollup"):
    parts = line.split()
    if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
        rollup[parts[0][:-1]] = int(parts[1])
driver = re.compile(r"/(libEGL_mesa|libGLX_mesa|libgbm|libLLVM|libglapi|libdrm_[a-z]+|libvulkan)[^/]*$|/dri/[^/]*\.so$")
rss = 0
names = set()
name = None
by_file = {}
for line in open(f"/proc/{pid}/smaps"):
    head = line.split()
    if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
        name = head[5] if len(head) > 5 else "[anonymous]"
    elif head and head[0] == "Rss:":
        by_file[name] = by_file.get(name, 0) + int(head[1])
        if driver.search(name):
            rss += int(head[1])
            names.add(name.rsplit("/", 1)[-1])
mb = lambda kb: f"{kb / 1024:.1f} MB"
print(f"{label}: RSS {mb(rollup['Rss'])} (anonymous {mb(rollup['Anonymous'])}), PSS {mb(rollup['Pss'])}; "
      f"graphics driver {mb(rss)} resident" + (f" ({', '.join(sorted(names))})" if names else ""))
if os.environ.get("SHOW_MAPPINGS"):
    for name, kb in sorted(by_file.items(), key=lambda item: -item[1])[:int(os.environ["SHOW_MAPPINGS"])]:
        print(f"    {kb:7d} kB  {name}")
FIGURES
}
export -f memory_line

measure_sway() {
    HARNESS_MONITORS="HEADLESS-1:1920x1080+0+0@1 HEADLESS-2:1920x1080+1920+0@1" bash -c '
        source "$BENCH_HERE/../tests/sessions/wayland-harness.sh"
        wayland_harness_start
        HARNESS_KEEP_PANEL=1 wayland_start_leafshade
        wait_until "the panel window of the start" wayland_panel_is_shown
        sleep 2
        memory_line "sway, panel open" "$LEAFSHADE_PID"
        swaymsg -q "[app_id=\"^leafshade$\"] kill"
        wait_until "the panel window to close" wayland_panel_is_gone
        sleep 12
        memory_line "sway, panel opened once and closed" "$LEAFSHADE_PID"
    '
}

measure_kwin() {
    # KWin prints what its scripts print when asked to: that is how this
    # learns that the panel was shown and closed.
    QT_LOGGING_RULES="kwin_scripting.debug=true" bash -c '
        source "$BENCH_HERE/../tests/sessions/kwin-harness.sh"
        kwin_harness_start 2 1280x720 1.5
        unset QT_LOGGING_RULES
        kwin_run_script watch-panel "
function watch(window) {
    if (String(window.resourceClass) !== \"leafshade\" || window.caption !== \"Leafshade\")
        return;
    print(\"leafshade-panel-shown\");
    // KWin 6 says closed where KWin 5 said windowClosed.
    (window.closed || window.windowClosed).connect(function () { print(\"leafshade-panel-closed\"); });
}
kwinWindows().forEach(watch);
kwinWindowAdded.connect(watch);" ||
            fail "KWin did not run the script that watches the panel"
        # No status area here: the panel opens a moment after start.
        harness_spawn leafshade.log "$LEAFSHADE"
        LEAFSHADE_PID=$LAST_PID
        wait_until "the panel" grep -q leafshade-panel-shown "$HARNESS_DIR/kwin.log"
        sleep 2
        memory_line "KWin, panel open" "$LEAFSHADE_PID"
        kwin_close_panels
        wait_until "the panel to close" grep -q leafshade-panel-closed "$HARNESS_DIR/kwin.log"
        sleep 12
        memory_line "KWin, panel opened once and closed" "$LEAFSHADE_PID"
    '
}

measure_x11() {
    HARNESS_MONITORS="A:1920x1080+0+0@1 B:1920x1080+1920+0@1" STATUS_AREA_SESSION=1 dbus-run-session -- bash -c '
        source "$BENCH_HERE/../tests/sessions/harness.sh"
        source "$BENCH_HERE/../tests/sessions/status_area.sh"
        status_area_start
        unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON
        start_tray
        # A returning user: the panel does not open by itself.
        mkdir -p "$XDG_CONFIG_HOME/leafshade"
        echo "{}" >"$XDG_CONFIG_HOME/leafshade/preferences.json"
        harness_start_leafshade
        wait_until "the item" item_is_shown
        sleep 2
        memory_line "X11 with a tray, panel never opened" "$LEAFSHADE_PID"
        click_item
        wait_until "the panel" panel_is_shown
        sleep 1
        memory_line "X11 with a tray, panel open" "$LEAFSHADE_PID"
        xdotool key Escape
        wait_until "the panel to close" panel_is_hidden
        sleep 12
        memory_line "X11 with a tray, panel opened and closed" "$LEAFSHADE_PID"
        read -r x y w h <<<"$(item_geometry)"
        xdotool mousemove $((x + w / 2)) $((y + h / 2))
        reopened=$(/usr/bin/python3 "$BENCH_HERE/click-to-new-window.py" 300)
        wait_until "the panel" panel_is_shown
        echo "X11: click to the panel mapped again, built anew after its memory was given back: $reopened ms"
    '
}

measure_x11_no_tray() {
    HARNESS_MONITORS="A:1920x1080+0+0@1 B:1920x1080+1920+0@1" dbus-run-session -- bash -c '
        bus=$DBUS_SESSION_BUS_ADDRESS
        source "$BENCH_HERE/../tests/sessions/harness.sh"
        harness_start
        # A session bus, as in a desktop session (the harness leaves it out).
        export DBUS_SESSION_BUS_ADDRESS=$bus
        # Started by a command, in the foreground, without the test hooks,
        # so that a release build is measured as shipped. A first start:
        # with no tray the panel opens as a window; it is closed as a user
        # would.
        harness_spawn leafshade.log "$LEAFSHADE" on
        LEAFSHADE_PID=$LAST_PID
        wait_until "the panel window of the start" panel_window_is_shown
        wmctrl -c Leafshade
        wait_until "the panel window to close" sh -c "! xdotool search --onlyvisible --name \"^Leafshade\\\$\""
        wait_until "the overlay" overlays_on_screen "${#MONITOR_NAMES[@]}"
        sleep 12
        memory_line "X11 without a tray, overlay on, panel opened at start and closed" "$LEAFSHADE_PID"
    '
}

for mode in "${modes[@]}"; do
    case $mode in
    sway | kwin | x11) "measure_$mode" ;;
    x11-no-tray) measure_x11_no_tray ;;
    *)
        echo "usage: $0 [sway|kwin|x11|x11-no-tray]..." >&2
        exit 2
        ;;
    esac
done
