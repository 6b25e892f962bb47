#!/usr/bin/env bash
# Without a compositor a translucent window would show opaque and hide the
# screen, so the overlay pauses with a reason, and returns when one starts.
source "$(dirname "$0")/harness.sh"
harness_start
harness_start_leafshade
leafshade_do on
wait_until "the overlay" has_overlays "${#MONITOR_NAMES[@]}"

paused() { leafshade_stats | grep -q "pause=no-compositor\$"; }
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
harness_stop_picom
# The overlay was switched on before the restart; the setting persisted.
harness_start_leafshade
wait_until "the reason at start" paused
has_overlays 0 || fail "the overlay showed without a compositor"
harness_start_picom
wait_until "the windows once a compositor starts" has_overlays "${#MONITOR_NAMES[@]}"

# A program that takes the compositor's selection and composites nothing:
# the overlay says it is paused, shows no windows, and does not keep waking
# up to ask again.
harness_stop_picom
wait_until "the windows to go with the compositor" has_overlays 0
harness_spawn holder.log "$LEAFSHADE_TEST_WINDOW" --own-selection _NET_WM_CM_S0
HOLDER_PID=$LAST_PID
wait_until "the selection to be taken" grep -q owned "$HARNESS_DIR/holder.log"
not_drawing() { leafshade_stats | grep -q "pause=compositor-not-translucent\$"; }
wait_until "the reason for a compositor that draws nothing" not_drawing
has_overlays 0 || fail "overlay windows left while nothing composites"
status=$("$LEAFSHADE" status --json)
/usr/bin/python3 -c '
import json, sys
status = json.loads(sys.argv[1])
assert status["overlayWindowCount"] == 0, status
assert status["overlayHeldBackReason"].startswith("Paused: the compositor does not draw translucent windows. "), status
assert status["pause"]["code"] == "compositor-not-translucent", status
assert status["pause"]["text"] == status["overlayHeldBackReason"], status
' "$status" || fail "status while nothing composites: $status"
# Counted as the reads and writes the program makes (sockets, timers and
# the loop's own wake-ups are all reads and writes): a handful of probes, as
# the doubling intervals allow, and not a poll every few milliseconds. Its
# context switches are no measure here: on a busy machine each round trip to
# the X server may be one, so they grow with the load, not with the program.
calls() { awk '/^sysc[rw]:/ { n += $2 } END { print n }' "/proc/$LEAFSHADE_PID/io"; }
# Counted once the first five seconds of quick asking are surely over: on a
# busy machine the reason has been seen while a last round of it still ran
# (up to 181 reads and writes in the stretch, against 19 when it had ended).
sleep 6
before=$(calls)
# Counted over a fixed stretch: what is measured is that nothing happens.
sleep 10
made=$(($(calls) - before))
echo "the program made $made reads and writes in 10 s while the selection was held without compositing"
[ "$made" -lt 60 ] || fail "the program made $made reads and writes in 10 s while nothing composites"
kill "$HOLDER_PID"; wait "$HOLDER_PID" 2>/dev/null || true; harness_forget_pid "$HOLDER_PID"
harness_start_picom
wait_until "the windows once a real compositor starts" has_overlays "${#MONITOR_NAMES[@]}"
echo PASS
