#!/usr/bin/env bash
# Measures, under Xvfb with openbox and picom, the time from `xdotool key
# ctrl+alt+p` until the overlay windows are up (or gone), as the X server's
# window tree shows them. The tree is polled as fast as xwininfo runs, so the
# figures include up to one poll (a few milliseconds) of slack.
# usage: LEAFSHADE=build/release/src/desktop/leafshade bench/measure-shortcut.sh [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rounds=${1:-20}
source "$here/../tests/desktop/harness.sh"
harness_start
harness_start_leafshade
monitors=${#MONITOR_NAMES[@]}
"$LEAFSHADE" on
wait_until "the overlay" has_overlays "$monitors"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
samples_on=() samples_off=()
for ((i = 0; i < rounds; i++)); do
    for want in 0 "$monitors"; do
        start=$(now_ms)
        xdotool key ctrl+alt+p
        until has_overlays "$want"; do :; done
        elapsed=$(($(now_ms) - start))
        if [ "$want" -eq 0 ]; then samples_off+=("$elapsed"); else samples_on+=("$elapsed"); fi
    done
done
report() {
    local what=$1
    shift
    printf '%s\n' "$@" | sort -n | awk -v what="$what" '{ v[NR] = $1 } END {
        printf "%s: median %d ms, min %d ms, max %d ms over %d presses\n", what, v[int((NR + 1) / 2)], v[1], v[NR], NR }'
}
report "key press to overlay gone" "${samples_off[@]}"
report "key press to overlay up (two monitors, cached tiles)" "${samples_on[@]}"
# For scale: the same two steps without a key press, the cost of xdotool and
# one poll of the window tree.
start=$(now_ms)
for ((i = 0; i < rounds; i++)); do xdotool key shift; has_overlays "$monitors"; done
echo "xdotool key + one poll alone: $((($(now_ms) - start) / rounds)) ms on average"
