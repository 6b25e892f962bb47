#!/usr/bin/env bash
# What pausing for full-screen windows saves: the CPU time of the X server
# and the compositor (picom with --unredir-if-possible, xrender) while a
# full-screen window animates at about 60 frames a second under the overlay,
# with the pause off (the overlay above the window, so everything is
# composited) and on (the overlay unmapped, so picom unredirects the window).
# One 1920x1080 monitor: picom unredirects only a window covering the whole
# X screen.
# usage: LEAFSHADE=build/release/src/desktop/leafshade bench/measure-fullscreen-pause.sh [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-8}

HARNESS_MONITORS="ONLY:1920x1080+0+0@1" SECONDS_TO_MEASURE=$seconds bash -c '
    source "'"$here"'/../tests/sessions/harness.sh"
    harness_start
    harness_stop_picom
    harness_spawn picom-unredir.log picom --backend xrender --config /dev/null --unredir-if-possible
    PICOM_PID=$LAST_PID
    wait_until "picom" picom_is_running
    xvfb_pid=${HARNESS_PIDS[0]}
    harness_start_leafshade
    leafshade_do on
    wait_until "the overlay" overlays_on_screen 1

    # A full-screen window repainting all of itself every 16 ms.
    cat >"$HARNESS_DIR/film.py" <<PY
import tkinter
root = tkinter.Tk(className="film")
root.title("film")
canvas = tkinter.Canvas(root, highlightthickness=0)
canvas.pack(fill="both", expand=True)
frame = 0
def tick():
    global frame
    frame += 1
    canvas.configure(background="#%02x%02x%02x" % (frame % 256, (frame * 3) % 256, (frame * 7) % 256))
    root.after(16, tick)
root.after(16, tick)
root.mainloop()
PY
    harness_spawn film.log python3 "$HARNESS_DIR/film.py"
    wait_until "the film window" sh -c "xdotool search --onlyvisible --name \"^film\\$\""
    film=$(xdotool search --onlyvisible --name "^film\$" | head -n 1)
    xdotool windowactivate "$film" 2>/dev/null || true
    wmctrl -i -r "$film" -b add,fullscreen
    wait_until "the film full screen" sh -c "xwininfo -id $film | grep -q \"Width: 1920\""

    ticks=$(getconf CLK_TCK)
    cpu() { awk "{ print \$14 + \$15 }" "/proc/$1/stat"; }
    measure() {
        sleep 2
        local x0 p0 x1 p1
        x0=$(cpu "$xvfb_pid"); p0=$(cpu "$PICOM_PID")
        sleep "$SECONDS_TO_MEASURE"
        x1=$(cpu "$xvfb_pid"); p1=$(cpu "$PICOM_PID")
        echo $(( (x1 - x0) + (p1 - p0) ))
    }
    "$LEAFSHADE" fullscreen show
    off=$(measure)
    "$LEAFSHADE" fullscreen pause
    wait_until "the overlay to leave" overlays_on_screen 0
    on=$(measure)
    python3 - "$off" "$on" "$ticks" "$SECONDS_TO_MEASURE" <<PY
import sys
off, on, ticks, seconds = (int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
print(f"X server + picom CPU over {seconds} s, full-screen window animating under the overlay:")
print(f"  pause off (overlay above it, composited):   {off / ticks:.2f} s")
print(f"  pause on  (overlay unmapped, unredirected): {on / ticks:.2f} s")
print(f"  ratio off/on: {off / max(on, 1):.1f}x" + ("" if on else " (on measured as 0 ticks; at least this)"))
PY
'
