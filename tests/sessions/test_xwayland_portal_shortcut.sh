#!/usr/bin/env bash
# Under XWayland on a compositor without the layer shell and outside GNOME,
# a key grab on the X server only hears keys while an X11 window has the
# keyboard; where the desktop portal offers global shortcuts, Leafshade
# takes those instead. A headless weston (no layer shell) stands for the
# compositor, Xvfb with openbox and picom for its X server, and
# tests/sessions/fake_portal.py for its portal on a private bus, one that
# names its request paths itself and answers on them before its reply
# says which they are.
source "$(dirname "$0")/harness.sh"
if ! command -v weston >/dev/null; then
    echo "SKIP: weston is not installed (scripts/setup installs it)"
    exit 77
fi
harness_start

export DBUS_SESSION_BUS_ADDRESS="unix:path=$HARNESS_DIR/bus"
harness_spawn dbus.log dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS"
wait_until "the session bus" test -S "$HARNESS_DIR/bus"
harness_spawn weston.log weston --backend=headless-backend.so --socket=leafshade-weston
wait_until "weston's socket" test -S "$XDG_RUNTIME_DIR/leafshade-weston"
export WAYLAND_DISPLAY=leafshade-weston
fake_portal_start --own-handles

status_field() {
    "$LEAFSHADE" status --json | /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)$1))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }
press() { fake_portal_do Press; }

harness_start_leafshade
field_is '["backend"]' '"xwayland"' || fail "not the XWayland back end: $(status_field '["backend"]')"
wait_until "the portal's bind" grep -q "^BindShortcuts leafshade_ctrl_alt_p" "$HARNESS_DIR/portal-calls.log"
wait_until "the portal's verdict" field_is '["hasGlobalShortcut"]' true
field_is '["hotKeyError"]' null || fail "the shortcut was refused: $(status_field '["hotKeyError"]')"
"$LEAFSHADE" on || fail "cannot turn the overlay on"
press
wait_until "the press to turn the overlay off" field_is '["userEnabled"]' false
press
wait_until "the press to turn the overlay on" field_is '["userEnabled"]' true
echo PASS
