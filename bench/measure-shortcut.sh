#!/usr/bin/env bash
# Measures, under Xvfb with openbox and picom, the time from a Ctrl+Alt+P
# press (sent through XTest, as xdotool sends keys) until the X server reports
# the overlay windows mapped or unmapped.
# usage: LEAFSHADE=build/release/src/desktop/leafshade \
#        LATENCY=build/release/bench/leafshade-shortcut-latency bench/measure-shortcut.sh [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rounds=${1:-20}
LATENCY=${LATENCY:?set LATENCY to the leafshade-shortcut-latency binary}
source "$here/../tests/sessions/harness.sh"
harness_start
harness_start_leafshade
"$LEAFSHADE" on
wait_until "the overlay" has_overlays "${#MONITOR_NAMES[@]}"
"$LATENCY" "$rounds"
