#!/usr/bin/env bash
# The choice of monitors on KDE Plasma's compositor, on two virtual outputs:
# the outputs are listed by the names KWin gives them, one switched off gets
# no overlay surface, also after Leafshade starts again, and switched on it
# is covered again.
source "$(dirname "$0")/kwin-harness.sh"
kwin_harness_start 2 1280x720 1

status_field() {
    "$LEAFSHADE" status --json | /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)$1))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }

kwin_start_leafshade
"$LEAFSHADE" on || fail "cannot turn the overlay on"
wait_until "the overlay on both outputs" field_is '["overlayWindowCount"]' 2
names=$("$LEAFSHADE" displays --json | /usr/bin/python3 -c "import json, sys; print(' '.join(d['name'] for d in json.load(sys.stdin)))")
read -r first second <<<"$names"
[ -n "$second" ] || fail "displays lists: $("$LEAFSHADE" displays)"

"$LEAFSHADE" display "$second" off >/dev/null || fail "display $second off"
wait_until "the overlay on one output" field_is '["overlayWindowCount"]' 1
"$LEAFSHADE" displays | grep -q "^off  $second" || fail "displays: $("$LEAFSHADE" displays)"

"$LEAFSHADE" quit >/dev/null || fail "quit"
wait_until "Leafshade to end" sh -c "! kill -0 $LEAFSHADE_PID 2>/dev/null"
harness_forget_pid "$LEAFSHADE_PID"
kwin_start_leafshade
wait_until "the overlay after a restart" field_is '["overlayWindowCount"]' 1
sleep 0.5
field_is '["overlayWindowCount"]' 1 || fail "$second covered again after a restart"

"$LEAFSHADE" display "$second" on >/dev/null || fail "display $second on"
wait_until "the overlay on both outputs again" field_is '["overlayWindowCount"]' 2
echo PASS
