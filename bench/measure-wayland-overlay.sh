#!/usr/bin/env bash
# Measures the running program on a headless sway with the overlay on:
#  - resident memory with two 1920x1080 outputs and with two 3840x2160 ones,
#    at scale 1 (the most squares: one subsurface per 256-point square) and
#    at scale 2 (the largest tile); the target is at most 35 MB, and the
#    overlay's own memory must not grow with the output, since every square
#    shows the same small buffer;
#  - voluntary context switches of all its threads over an idle period
#    (target: none to speak of; nothing polls);
#  - time from the "on" command to both outputs showing the overlay, as seen
#    in screenshots (an upper bound: each round of screenshots takes time),
#    and the client's own part of it, from its first layer-shell request to
#    its last commit (from WAYLAND_DEBUG's timestamps).
# Run as root or as a user sway accepts; see tests/sessions/wayland-harness.sh.
# usage: LEAFSHADE=build/release/src/desktop/leafshade \
#        LEAFSHADE_WAYLAND_TEST_WINDOW=build/release/tests/leafshade-wayland-test-window \
#        bench/measure-wayland-overlay.sh [idle seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
idle=${1:-60}

measure() {
    HARNESS_MONITORS=$1 IDLE=$2 HERE=$here bash -c '
        source "$HERE/../tests/sessions/wayland-harness.sh"
        wayland_harness_start
        real=$LEAFSHADE
        LEAFSHADE="$HARNESS_DIR/leafshade-traced"
        printf "#!/bin/sh\nWAYLAND_DEBUG=client exec %s \"\$@\"\n" "$real" >"$LEAFSHADE"
        chmod 755 "$LEAFSHADE"
        wayland_start_leafshade
        covered() {
            local name
            for name in "${MONITOR_NAMES[@]}"; do
                grim -o "$name" -t ppm - | tail -c 3000 | python3 -c "import sys; d = sys.stdin.buffer.read(); sys.exit(0 if d != bytes([128]) * len(d) else 1)" || return 1
            done
        }
        start=$(date +%s%N)
        leafshade_do on
        wait_until "the overlay" covered
        shown=$(( ($(date +%s%N) - start) / 1000000 ))
        client=$(python3 -c "
import re, sys
times = []
for line in open(sys.argv[1], errors=\"replace\"):
    m = re.match(r\"\[\s*([0-9.]+)\]\s+->\s+(\S+)\", line)
    if m:
        times.append((float(m.group(1)), m.group(2)))
first = next(t for t, what in times if \"get_layer_surface\" in what)
last = max(t for t, what in times if \".commit(\" in what)
print(round(last - first, 1))" "$HARNESS_DIR/leafshade.log")
        sleep 2
        rss=$(sed -n "s/^VmRSS: *//p" /proc/$LEAFSHADE_PID/status)
        anon=$(sed -n "s/^RssAnon: *//p" /proc/$LEAFSHADE_PID/status)
        echo "$HARNESS_MONITORS: RSS $rss with the overlay on, of which $anon anonymous; shown ${shown} ms after \"on\" (screenshots), client part ${client} ms"
        switches() { cat /proc/$LEAFSHADE_PID/task/*/status | sed -n "s/^voluntary_ctxt_switches: *//p" | awk "{ total += \$1 } END { print total }"; }
        if [ "$IDLE" -gt 0 ]; then
            before=$(switches)
            sleep "$IDLE"
            after=$(switches)
            echo "$HARNESS_MONITORS: $((after - before)) voluntary context switches in $IDLE s idle (all threads)"
        fi
    '
}

measure "HEADLESS-1:1920x1080+0+0@1 HEADLESS-2:1920x1080+1920+0@1" "$idle"
measure "HEADLESS-1:3840x2160+0+0@1 HEADLESS-2:3840x2160+3840+0@1" 0
measure "HEADLESS-1:3840x2160+0+0@2 HEADLESS-2:3840x2160+1920+0@2" 0
