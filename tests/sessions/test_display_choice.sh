#!/usr/bin/env bash
# The choice of monitors on the real X server: a monitor switched off gets
# no overlay window at all, stays off when it is unplugged and plugged in
# again (elsewhere on the desktop) and after a restart, and comes back when
# switched on.
source "$(dirname "$0")/harness.sh"
harness_start
harness_start_leafshade
monitors=${#MONITOR_NAMES[@]}
preferences="$XDG_CONFIG_HOME/leafshade/preferences.json"
second=${MONITOR_NAMES[1]}
leafshade_do on
wait_until "the overlay" has_overlays "$monitors"

covers() { overlay_windows | grep -q " $1\$"; }
second_area="${MONITOR_W[1]}x${MONITOR_H[1]}+${MONITOR_X[1]}+${MONITOR_Y[1]}"
listed() { "$LEAFSHADE" displays; }

# Listed by the names the desktop gives them, all covered at first.
out=$(listed) || fail "displays: $out"
[ "$(grep -c '^on ' <<<"$out")" -eq "$monitors" ] || fail "displays lists: $out"
grep -q "^on   $second\$" <<<"$out" || fail "displays does not list $second: $out"

# Switched off: its window goes, the others stay.
out=$("$LEAFSHADE" display "$second" off) || fail "display $second off: $out"
wait_until "no window on $second" has_overlays $((monitors - 1))
covers "$second_area" && fail "a window still covers $second"
wait_until "the stored choice" grep -q "\"disabledDisplays\"" "$preferences"
"$LEAFSHADE" displays --json | python3 -c "
import json, sys
displays = {d['name']: d['enabled'] for d in json.load(sys.stdin)}
sys.exit(0 if displays.get('$second') is False and list(displays.values()).count(True) == $monitors - 1 else 1)
" || fail "displays --json: $("$LEAFSHADE" displays --json)"
"$LEAFSHADE" status | grep -q "Monitors without the overlay: $second" || fail "status: $("$LEAFSHADE" status)"

# Unplugged and plugged in again at another place: still off.
xrandr --delmonitor "$second" >/dev/null
wait_until "the monitor to go from the list" sh -c "! \"$LEAFSHADE\" displays | grep -q '$second'"
has_overlays $((monitors - 1)) || fail "unplugging $second changed the other windows"
xrandr --setmonitor "$second" 1280/338x720/190+1920+100 none >/dev/null
wait_until "the monitor back in the list" sh -c "\"$LEAFSHADE\" displays | grep -q '^off  $second\$'"
sleep 0.5
has_overlays $((monitors - 1)) || fail "$second plugged in again got a window: $(overlay_windows)"
covers 1280x720+1920+100 && fail "a window covers $second after it was plugged in again"

# After a restart too.
kill "$LEAFSHADE_PID"; wait "$LEAFSHADE_PID" 2>/dev/null || true; harness_forget_pid "$LEAFSHADE_PID"
harness_start_leafshade
wait_until "the overlay after the restart" has_overlays $((monitors - 1))
sleep 0.5
covers 1280x720+1920+100 && fail "a window covers $second after a restart"

# Switched on again, by the name in any case; a name no monitor has is
# refused.
"$LEAFSHADE" display "${second,,}" on >/dev/null || fail "display ${second,,} on"
wait_until "a window on $second again" covers 1280x720+1920+100
has_overlays "$monitors" || fail "$(overlay_count) windows for $monitors monitors"
if out=$("$LEAFSHADE" display NOWHERE-9 off 2>&1); then fail "an unknown monitor was switched: $out"; fi
grep -q 'no connected monitor is called "NOWHERE-9"' <<<"$out" || fail "unknown monitor: $out"
echo PASS
