#!/usr/bin/env bash
# Measures the running program on a headless GNOME Shell 43 (through
# XWayland) with two monitors, 1280x720 and 1024x768, and the overlay on at
# 0.18:
#  - resident memory, and how much of it is anonymous;
#  - voluntary context switches of all its threads over an idle period
#    (each is a wakeup: the program sleeping in poll and woken);
#  - time from the "on" command to the overlay windows on the X server, and
#    to the screenshot first showing the overlay at its intensity (an upper
#    bound: each screenshot and its comparison take a second or more).
# usage: LEAFSHADE=build/release/src/desktop/leafshade bench/measure-gnome.sh [idle seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export IDLE=${1:-60} HERE=$here
bash -c '
    source "$HERE/../tests/sessions/gnome-harness.sh"
    gnome_harness_start
    gnome_start_leafshade
    "$LEAFSHADE" intensity 0.18
    gnome_prepare_blend
    start=$(date +%s%N)
    "$LEAFSHADE" on
    wait_until "the overlay windows" has_overlays 2
    mapped=$(( ($(date +%s%N) - start) / 1000000 ))
    HARNESS_TIMEOUT=120 wait_until "the overlay" gnome_overlay_blends_at 0.18
    shown=$(( ($(date +%s%N) - start) / 1000000 ))
    # Settle: the first seconds after start have the toolkit loading fonts
    # and the like.
    sleep 10
    rss=$(awk "/^VmRSS:/ { print \$2, \$3 }" /proc/$LEAFSHADE_PID/status)
    anon=$(awk "/^RssAnon:/ { print \$2, \$3 }" /proc/$LEAFSHADE_PID/status)
    echo "GNOME Shell 43, 2 monitors (1280x720, 1024x768): RSS $rss with the overlay on, of which $anon anonymous;" \
        "windows on the X server ${mapped} ms after \"on\", on screen at its intensity after ${shown} ms" \
        "(screenshots); $(leafshade_stats)"
    # Per thread, over the threads alive at both ends: the pooled threads of
    # Qt end by themselves after 30 s without work.
    switches() { for task in /proc/$LEAFSHADE_PID/task/*; do echo "${task##*/} $(sed -n "s/^voluntary_ctxt_switches: *//p" "$task/status")"; done | sort; }
    switches >"$HARNESS_DIR/before"
    sleep "$IDLE"
    switches >"$HARNESS_DIR/after"
    woken=$(join "$HARNESS_DIR/before" "$HARNESS_DIR/after" | awk "{ total += \$3 - \$2 } END { print total }")
    echo "GNOME Shell 43, 2 monitors: $woken voluntary context switches in $IDLE s idle (threads alive throughout)"
'
