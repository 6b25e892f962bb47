#!/usr/bin/env bash
# sway offers programs no global shortcuts; its own key bindings stand in:
# the line the README and the panel give, `bindsym Ctrl+Alt+p exec
# leafshade toggle`, toggles the running overlay from a focused Wayland
# window. Keys come from wtype, a virtual keyboard as sway sees it.
HARNESS_MONITORS=${HARNESS_MONITORS:-"HEADLESS-1:1280x720+0+0@1"}
source "$(dirname "$0")/wayland-harness.sh"
if ! command -v wtype >/dev/null; then
    echo "SKIP: wtype is not installed (scripts/setup installs it)"
    exit 77
fi
wayland_harness_start
wayland_start_leafshade

status_field() {
    as_user "$LEAFSHADE" status --json | python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)$1))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }
[ "$(status_field '["hasGlobalShortcut"]')" = false ] || fail "the status claims a global shortcut on sway"
as_user "$LEAFSHADE" status | grep -qF 'bindsym Ctrl+Alt+p exec leafshade toggle' ||
    fail "the status does not give sway's line: $(as_user "$LEAFSHADE" status)"

# Another chord is kept at once, with its own line on standard error, and
# the choice can come back.
note=$(as_user "$LEAFSHADE" shortcut super+shift+p 2>&1 >/dev/null) ||
    fail "leafshade shortcut super+shift+p failed on sway: $note"
grep -qF 'bindsym Mod4+Shift+p exec leafshade toggle' <<<"$note" ||
    fail "the note does not give sway's line for the chord: $note"
[ "$(as_user "$LEAFSHADE" shortcut)" = super+shift+p ] || fail "the chord was not kept"
as_user "$LEAFSHADE" shortcut none >/dev/null 2>&1 || fail "choosing no shortcut failed on sway"
as_user "$LEAFSHADE" shortcut ctrl+alt+p >/dev/null 2>&1 || fail "choosing Ctrl+Alt+P again failed on sway"
[ "$(as_user "$LEAFSHADE" shortcut)" = ctrl+alt+p ] || fail "the choice did not come back"

# The README's line, with the program named by its path: sway's PATH here
# does not reach the build.
swaymsg -q "bindsym Ctrl+Alt+p exec $LEAFSHADE toggle" || fail "sway refused the binding"
as_user "$LEAFSHADE" on || fail "cannot turn the overlay on"
wait_until "the overlay" field_is '["overlayWindowCount"]' 1
wayland_open_window org.example.Focused
[ "$(wayland_focused_app)" = org.example.Focused ] || fail "the test window does not have the focus"

chord() { as_user wtype -M ctrl -M alt p -m alt -m ctrl || fail "wtype could not type"; }
chord
wait_until "the chord to turn the overlay off" field_is '["userEnabled"]' false
wait_until "the overlay to leave" field_is '["overlayWindowCount"]' 0
chord
wait_until "the chord to turn the overlay on" field_is '["userEnabled"]' true
wait_until "the overlay back" field_is '["overlayWindowCount"]' 1
echo PASS
