#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP end the program the orderly way: the settings
# changed last are on disk, the instance socket is gone and the exit status
# is 0. Losing the display does the same cleanup but reports a failure.
source "$(dirname "$0")/harness.sh"
harness_start
socket="$XDG_RUNTIME_DIR/leafshade/instance.sock"
preferences="$XDG_CONFIG_HOME/leafshade/preferences.json"

leafshade_gone() { ! kill -0 "$LEAFSHADE_PID" 2>/dev/null; }

# Waits for the program to end and sets STATUS to its exit status.
wait_for_exit() {
    wait_until "leafshade to end $1" leafshade_gone
    set +e
    wait "$LEAFSHADE_PID"
    STATUS=$?
    set -e
    harness_forget_pid "$LEAFSHADE_PID"
}

intensity=0.30
for signal in TERM INT HUP; do
    harness_start_leafshade
    wait_until "the instance socket" test -S "$socket"
    intensity=$(printf '0.%02d' $((${intensity#0.} + 1)))
    leafshade_do "intensity $intensity"
    leafshade_stats >/dev/null
    kill -s "$signal" "$LEAFSHADE_PID"
    wait_for_exit "on SIG$signal"
    [ "$STATUS" -eq 0 ] || fail "SIG$signal ended leafshade with status $STATUS"
    # The log says why it ended and who asked: this shell sent the signal.
    grep -q "Quitting: SIG$signal from process $$ (" "$HARNESS_DIR/leafshade.log" ||
        fail "the log does not say SIG$signal from process $$ ended it: $(tail -n 3 "$HARNESS_DIR/leafshade.log")"
    [ ! -e "$socket" ] || fail "SIG$signal left the instance socket behind"
    /usr/bin/python3 -c 'import json, sys
stored = json.load(open(sys.argv[1])).get("textureIntensity", -1)
sys.exit(abs(stored - float(sys.argv[2])) > 1e-6)' "$preferences" "$intensity" ||
        fail "SIG$signal lost the intensity $intensity: $(cat "$preferences")"
done

harness_start_leafshade
wait_until "the instance socket" test -S "$socket"
xvfb=${HARNESS_PIDS[0]}
kill "$xvfb"
wait "$xvfb" 2>/dev/null || true
harness_forget_pid "$xvfb"
wait_for_exit "with its display"
[ "$STATUS" -ne 0 ] || fail "leafshade reported success after losing its display"
[ ! -e "$socket" ] || fail "losing the display left the instance socket behind"
echo PASS
