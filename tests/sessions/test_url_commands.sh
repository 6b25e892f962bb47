#!/usr/bin/env bash
# The command line and URL commands against the real program on a display:
# a command starts Leafshade when none runs, later commands and URLs reach
# that instance in order, and status reports its overlay windows and why the
# overlay is held back.
source "$(dirname "$0")/harness.sh"
harness_start
monitors=${#MONITOR_NAMES[@]}

status_field() {
    "$LEAFSHADE" status --json | python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)['$1']))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }
field_is_not() { [ "$(status_field "$1")" != "$2" ]; }

# Nothing runs yet: status says so, exits with 1 and starts nothing.
if out=$("$LEAFSHADE" status 2>&1); then fail "status succeeded without an instance: $out"; fi
grep -q "Leafshade is not running" <<<"$out" || fail "unclear message: $out"

# A command starts Leafshade on demand and is applied once it is up.
harness_spawn leafshade.log "$LEAFSHADE" 'ririvazuvire://intensity?value=0.25' 'ririvazuvire://on'
wait_until "the overlay from the starting command" has_overlays "$monitors"
field_is userEnabled true || fail "userEnabled $(status_field userEnabled)"
field_is intensity 0.25 || fail "intensity $(status_field intensity)"
field_is overlayWindowCount "$monitors" || fail "window count $(status_field overlayWindowCount)"
field_is overlayHeldBackReason null || fail "held back: $(status_field overlayHeldBackReason)"

# Several URLs in one call, a bad one among them: the others are applied in
# order, the bad one is named, and the command exits with 2.
if out=$("$LEAFSHADE" 'ririvazuvire://off' 'ririvazuvire://brighter' 'ririvazuvire://intensity?value=0.125' \
    'ririvazuvire://on' 2>&1); then fail "a rejected URL exited with 0"; fi
grep -q "^leafshade: ignored URL ririvazuvire://brighter: no such command" <<<"$out" || fail "said: $out"
field_is intensity 0.125 || fail "intensity after the URLs: $(status_field intensity)"
field_is userEnabled true || fail "the last URL was not applied last"

# The shorthands go to the same instance; a second start opens its panel.
"$LEAFSHADE" off || fail "leafshade off"
wait_until "the overlay to close" has_overlays 0
"$LEAFSHADE" toggle || fail "leafshade toggle"
wait_until "the overlay again" has_overlays "$monitors"
"$LEAFSHADE" || fail "a second plain start"
"$LEAFSHADE" status | grep -q "^Overlay: on$" || fail "status text"
[ "$(pgrep -c -x -P $$ leafshade)" -eq 1 ] || fail "more than one leafshade of this test runs"

# Without a compositor the overlay is held back, and status says why.
harness_stop_picom
wait_until "the held-back reason in status" field_is_not overlayHeldBackReason null
wait_until "the windows to go" field_is overlayWindowCount 0
echo PASS
