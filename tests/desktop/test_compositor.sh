#!/usr/bin/env bash
# Without a compositor a translucent window would show opaque and hide the
# screen, so the overlay pauses with a reason, and returns when one starts.
source "$(dirname "$0")/harness.sh"
harness_start
harness_start_leafshade
leafshade_do on
wait_until "the overlay" has_overlays "${#MONITOR_NAMES[@]}"

paused() { leafshade_stats | grep -q "pause=Paused: no compositor\$"; }
running() { leafshade_stats | grep -q "pause=-\$"; }

harness_stop_picom
wait_until "the windows to go with the compositor" has_overlays 0
wait_until "the reason to show" paused

harness_start_picom
wait_until "the windows to come back" has_overlays "${#MONITOR_NAMES[@]}"
wait_until "the reason to clear" running

# Starting without a compositor shows nothing until one appears.
kill "$LEAFSHADE_PID"
wait "$LEAFSHADE_PID" 2>/dev/null || true
harness_forget_pid "$LEAFSHADE_PID"
rm -f "$LEAFSHADE_CONTROL" "$LEAFSHADE_CONTROL.out"
harness_stop_picom
# The overlay was switched on before the restart; the setting persisted.
harness_start_leafshade
wait_until "the reason at start" paused
has_overlays 0 || fail "the overlay showed without a compositor"
harness_start_picom
wait_until "the windows once a compositor starts" has_overlays "${#MONITOR_NAMES[@]}"
echo PASS
