#!/usr/bin/env bash
# A server that cannot make an overlay window (out of memory for a large
# tile: BadAlloc) pauses the overlay, and status says why instead of
# counting windows that do not exist. The overlay comes back once the
# screens change and the server can make the windows again. A tile the
# server refuses for a new intensity pauses it too.
HARNESS_MONITORS=${HARNESS_MONITORS:-"LEFT:1920x1080+0+0@1 BIG:1920x1080+1920+0@12"}
source "$(dirname "$0")/harness.sh"
harness_start
harness_start_leafshade
monitors=${#MONITOR_NAMES[@]}

status_field() {
    "$LEAFSHADE" status --json |
        /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)['$1']))"
}

# The server gets only a little more address space than it uses now: enough
# for small pixmaps, too little for the large screen's tile (3072 pixels
# square at scale 12, 36 MiB).
xvfb=${HARNESS_PIDS[0]}
used=$(awk '/^VmSize:/ { print $2 * 1024 }' "/proc/$xvfb/status")
prlimit --pid "$xvfb" --as=$((used + 26 * 1024 * 1024)):

leafshade_do on
paused_by_failure() { status_field overlayHeldBackReason | grep -q "could not make the overlay window (BadAlloc)"; }
wait_until "the overlay to pause over the refused window" paused_by_failure
[ "$(status_field overlayWindowCount)" -eq "$(overlay_count)" ] ||
    fail "status counts $(status_field overlayWindowCount) windows, the screen has $(overlay_count)"
grep -q "X error BadAlloc" "$HARNESS_DIR/leafshade.log" || fail "the error was not logged"

# Room again, and a change of screens: the windows are tried again.
prlimit --pid "$xvfb" --as=unlimited:
xrandr --delmonitor "${MONITOR_NAMES[1]}" >/dev/null
xrandr --setmonitor "${MONITOR_NAMES[1]}" 1280/338x720/190+1920+100 none >/dev/null
wait_until "the overlay back on every monitor" has_overlays "$monitors"
[ "$(status_field overlayHeldBackReason)" = null ] || fail "still held back: $(status_field overlayHeldBackReason)"
[ "$(status_field overlayWindowCount)" -eq "$monitors" ] || fail "window count $(status_field overlayWindowCount)"

# A new intensity needs a new tile on the server; one it refuses pauses the
# overlay as well, though nothing waits for the server's answer.
used=$(awk '/^VmSize:/ { print $2 * 1024 }' "/proc/$xvfb/status")
prlimit --pid "$xvfb" --as=$((used + 26 * 1024 * 1024)):
leafshade_do intensity 0.2
wait_until "the overlay to pause over the refused tile" paused_by_failure
[ "$(status_field overlayWindowCount)" -eq "$(overlay_count)" ] ||
    fail "status counts $(status_field overlayWindowCount) windows, the screen has $(overlay_count)"
echo PASS
