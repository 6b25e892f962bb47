#!/usr/bin/env bash
# Measures the running program with the overlay on, under Xvfb:
#  - resident memory with two 1920x1080 monitors and with two 3840x2160 ones
#    (target: at most 30 MB either way; overlay memory must not grow with
#    the screen, since the X server repeats one tile per scale);
#  - voluntary context switches of all its threads over an idle period
#    (target: none to speak of; there are no polling timers).
# usage: LEAFSHADE=build/release/src/desktop/leafshade bench/measure-overlay.sh [idle seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
idle=${1:-60}

measure() {
    HARNESS_MONITORS=$1 bash -c '
        source "'"$here"'/../tests/sessions/harness.sh"
        harness_start
        harness_start_leafshade
        leafshade_do on
        wait_until "the overlay" has_overlays 2
        leafshade_stats >/dev/null
        sleep 2
        rss=$(sed -n "s/^VmRSS: *//p" /proc/$LEAFSHADE_PID/status)
        anon=$(sed -n "s/^RssAnon: *//p" /proc/$LEAFSHADE_PID/status)
        switches() { cat /proc/$LEAFSHADE_PID/task/*/status | sed -n "s/^voluntary_ctxt_switches: *//p" | awk "{ total += \$1 } END { print total }"; }
        echo "'"$1"': RSS $rss with the overlay on, of which $anon anonymous (the rest is shared libraries)"
        if [ "'"$2"'" -gt 0 ]; then
            before=$(switches)
            sleep "'"$2"'"
            after=$(switches)
            echo "'"$1"': $((after - before)) voluntary context switches in '"$2"' s idle (all threads)"
        fi
    '
}

measure "A:1920x1080+0+0@1 B:1920x1080+1920+0@1" "$idle"
measure "A:3840x2160+0+0@2 B:3840x2160+3840+0@2" 0
