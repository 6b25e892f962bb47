#!/usr/bin/env bash
# The choice of monitors on sway: an output switched off gets no overlay
# surface (its pixels stay the plain background), an output added meanwhile
# is covered and does not bring the overlay back on the one switched off,
# and switching it on covers it again. Where sway can unplug an output
# (1.8 and later), the choice holds while it is gone.
source "$(dirname "$0")/wayland-harness.sh"
wayland_harness_start
wayland_start_leafshade
leafshade_do intensity 0.45
leafshade_do on
outputs=${#MONITOR_NAMES[@]}
made_at_least() { [ "$(leafshade_windows_made)" -ge "$1" ]; }
wait_until "one overlay surface per output" made_at_least "$outputs"
first=${MONITOR_NAMES[0]} second=${MONITOR_NAMES[1]}

covered() {
    wayland_screenshot "$1" "$HARNESS_DIR/covered.rgb" || return 1
    python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.exit(0 if d != bytes([128]) * len(d) else 1)' \
        "$HARNESS_DIR/covered.rgb"
}
bare() { ! covered "$1"; }
wait_until "$second covered" covered "$second"

displays() { as_user "$LEAFSHADE" displays; }
out=$(displays 2>&1) || fail "displays: $out"
grep -q "^on   $second" <<<"$out" || fail "displays: $out"
as_user "$LEAFSHADE" display "$second" off >/dev/null || fail "display $second off"
wait_until "$second bare" bare "$second"
covered "$first" || fail "$first lost the overlay too"

new_output="HEADLESS-$((outputs + 1))"
swaymsg -q create_output
swaymsg -q output "$new_output" mode 1280x720 position 0 1080 scale 1
wait_until "the new output covered" covered "$new_output"
bare "$second" || fail "$second covered again after an output was added"

if swaymsg -q output "$new_output" unplug 2>/dev/null; then
    listed() { displays | grep -q "$1"; }
    unlisted() { ! listed "$1"; }
    wait_until "the unplugged output gone from the list" unlisted "$new_output"
    bare "$second" || fail "$second covered again after an output was unplugged"
    displays | grep -q "^off  $second" || fail "displays: $(displays)"
    echo "checked with $new_output unplugged"
fi

as_user "$LEAFSHADE" display "$second" on >/dev/null || fail "display $second on"
wait_until "$second covered again" covered "$second"
echo PASS
