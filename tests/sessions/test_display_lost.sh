#!/usr/bin/env bash
# When the X server goes away the program ends instead of spinning on a dead
# connection.
source "$(dirname "$0")/harness.sh"
harness_start
harness_start_leafshade
leafshade_do on
wait_until "the overlay" has_overlays "${#MONITOR_NAMES[@]}"

xvfb=${HARNESS_PIDS[0]}
kill "$xvfb"
wait "$xvfb" 2>/dev/null || true
harness_forget_pid "$xvfb"
leafshade_gone() { ! kill -0 "$LEAFSHADE_PID" 2>/dev/null; }
wait_until "leafshade to end with its display" leafshade_gone
set +e
wait "$LEAFSHADE_PID"
status=$?
set -e
harness_forget_pid "$LEAFSHADE_PID"
[ "$status" -ne 0 ] || fail "leafshade reported success after losing its display"
echo PASS
