#!/usr/bin/env bash
# Measures the running program on KWin's virtual back end, whose outputs are
# at a fractional scale, with the overlay on:
#  - resident memory with two outputs of 1920x1080 pixels and two of
#    3840x2160 pixels, both at scale 1.5 (tiles of 384 pixels, shown
#    through viewports); the target is at most 35 MB;
#  - voluntary context switches of all its threads over an idle period;
#  - time from the "on" command to the first output's screenshot showing the
#    overlay (an upper bound: each screenshot is a round trip over D-Bus).
# usage: LEAFSHADE=build/release/src/desktop/leafshade \
#        bench/measure-wayland-fractional.sh [idle seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
idle=${1:-60}

measure() {
    SIZE=$1 IDLE=$2 HERE=$here bash -c '
        source "$HERE/../tests/sessions/kwin-harness.sh"
        kwin_require_pixels
        kwin_harness_start 2 "$SIZE" 1.5
        kwin_start_leafshade
        covered() {
            kwin_screenshot Virtual-0 "$HARNESS_DIR/shot.rgb" >/dev/null &&
                python3 -c "import sys; d = open(sys.argv[1], \"rb\").read(); sys.exit(d.count(0) == len(d))" "$HARNESS_DIR/shot.rgb"
        }
        start=$(date +%s%N)
        leafshade_do on
        wait_until "the overlay" covered
        shown=$(( ($(date +%s%N) - start) / 1000000 ))
        # Settle: the panel opens (no status area here) and is closed again.
        sleep 10
        rss=$(sed -n "s/^VmRSS: *//p" /proc/$LEAFSHADE_PID/status)
        anon=$(sed -n "s/^RssAnon: *//p" /proc/$LEAFSHADE_PID/status)
        echo "2 outputs of $SIZE logical pixels at 1.5: RSS $rss with the overlay on, of which $anon anonymous; shown ${shown} ms after \"on\" (screenshots); $(leafshade_stats)"
        # Per thread, over the threads alive at both ends: the pooled
        # threads of Qt end by themselves after 30 s without work.
        switches() { for task in /proc/$LEAFSHADE_PID/task/*; do echo "${task##*/} $(sed -n "s/^voluntary_ctxt_switches: *//p" "$task/status")"; done | sort; }
        if [ "$IDLE" -gt 0 ]; then
            switches >"$HARNESS_DIR/before"
            sleep "$IDLE"
            switches >"$HARNESS_DIR/after"
            woken=$(join "$HARNESS_DIR/before" "$HARNESS_DIR/after" | awk "{ total += \$3 - \$2 } END { print total }")
            echo "2 outputs of $SIZE at 1.5: $woken voluntary context switches in $IDLE s idle (threads alive throughout)"
        fi
    '
}

measure 1280x720 "$idle"
measure 2560x1440 0
