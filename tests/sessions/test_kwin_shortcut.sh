#!/usr/bin/env bash
# The global shortcut on KDE Plasma's compositor, through KGlobalAccel on
# its session bus: keys pressed through KWin's fake-input interface (by a
# small program its own desktop file grants it) toggle the overlay from a
# focused Wayland window; choosing another chord moves the shortcut; a
# chord another component holds is reported and the chord in force kept.
source "$(dirname "$0")/kwin-harness.sh"
FAKE_KEYS=${LEAFSHADE_FAKE_KEYS:?set LEAFSHADE_FAKE_KEYS to the leafshade-fake-keys binary}
LEAFSHADE_WAYLAND_TEST_WINDOW=${LEAFSHADE_WAYLAND_TEST_WINDOW:?set LEAFSHADE_WAYLAND_TEST_WINDOW to the test window binary}

kwin_grant_fake_keys "$FAKE_KEYS"
export XDG_DATA_DIRS="$HARNESS_DIR/no-system-entries:/usr/share"
kwin_harness_start 1 1280x720 1

kglobalaccel_runs() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.kde.kglobalaccel | grep -q "boolean true"
}
wait_until "KWin's global shortcut service" kglobalaccel_runs

status_field() {
    "$LEAFSHADE" status --json | /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)$1))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }
press() { "$FAKE_KEYS" "$@" || fail "cannot press $*"; }

kwin_start_leafshade
field_is '["hasGlobalShortcut"]' true || fail "the status says KDE offers no global shortcuts"
field_is '["hotKeyError"]' null || fail "the shortcut was not registered: $(status_field '["hotKeyError"]')"
"$LEAFSHADE" on || fail "cannot turn the overlay on"
wait_until "the overlay" field_is '["overlayWindowCount"]' 1

# A Wayland window of another program has the keyboard.
harness_spawn window.log "$LEAFSHADE_WAYLAND_TEST_WINDOW" org.example.Focused

toggled_to() {
    local chord=$1 expected=$2
    press "$chord"
    wait_until "$chord to turn the overlay $expected" field_is '["userEnabled"]' "$expected"
}
toggled_to ctrl+alt+p false
toggled_to ctrl+alt+p true
# Held past the start of the key repeat, the chord still toggles once: a
# second toggle would undo the first, and the press after it would then
# turn the overlay off instead of on.
press --hold=1500 ctrl+alt+p
wait_until "the held chord to turn the overlay off" field_is '["userEnabled"]' false
toggled_to ctrl+alt+p true

# Another chord: the old one stops working at once. Both are pressed in
# turn; had the old one still toggled, the two presses would cancel out.
"$LEAFSHADE" shortcut super+shift+p || fail "cannot choose Super+Shift+P"
field_is '["hotKeyBinding"]' '"super+shift+p"' || fail "the new chord was not confirmed"
press ctrl+alt+p super+shift+p
wait_until "Super+Shift+P alone to toggle" field_is '["userEnabled"]' false
toggled_to super+shift+p true

# Another component takes Ctrl+Alt+P; choosing it fails with the Part's
# message, and Super+Shift+P stays in force.
/usr/bin/python3 - <<'TAKE' || fail "the other component could not take Ctrl+Alt+P"
import dbus
registry = dbus.Interface(dbus.SessionBus().get_object("org.kde.kglobalaccel", "/kglobalaccel"),
                          "org.kde.KGlobalAccel")
action = ["org.example.Other", "grab", "Other", "Grab"]
registry.doRegister(action)
assigned = registry.setShortcut(action, dbus.Array([0x04000000 | 0x08000000 | 0x50], signature="i"),
                                dbus.UInt32(0x2 | 0x4))
raise SystemExit(0 if list(assigned) == [0x04000000 | 0x08000000 | 0x50] else 1)
TAKE
if "$LEAFSHADE" shortcut ctrl+alt+p 2>"$HARNESS_DIR/refused.txt"; then
    fail "choosing a chord another component holds succeeded"
fi
error=$(status_field '["hotKeyError"]')
case $error in
'"Could not register Ctrl+Alt+P ('*'). It may be used by another app."') ;;
*) fail "no message about the taken chord: $error" ;;
esac
field_is '["hotKeyBinding"]' '"super+shift+p"' || fail "the failed choice replaced the chord in force"
toggled_to super+shift+p false

# A chord of the user's own goes to KGlobalAccel as Qt's key code of F12.
"$LEAFSHADE" shortcut ctrl+shift+f12 || fail "cannot choose Ctrl+Shift+F12"
field_is '["hotKeyBinding"]' '"ctrl+shift+f12"' || fail "the chord of the user's own was not confirmed"
/usr/bin/python3 - <<'KEYS' || fail "KGlobalAccel does not hold Ctrl+Shift+F12 for Leafshade"
import dbus
registry = dbus.Interface(dbus.SessionBus().get_object("org.kde.kglobalaccel", "/kglobalaccel"),
                          "org.kde.KGlobalAccel")
keys = list(registry.shortcut(["leafshade", "toggle-overlay", "", ""]))
raise SystemExit(0 if keys == [0x04000000 | 0x02000000 | 0x0100003b] else 1)
KEYS
press super+shift+p ctrl+shift+f12
wait_until "Ctrl+Shift+F12 alone to toggle" field_is '["userEnabled"]' true
toggled_to ctrl+shift+f12 false

"$LEAFSHADE" shortcut none || fail "cannot choose no shortcut"
field_is '["hotKeyBinding"]' '"none"' || fail "no shortcut was not confirmed"
# The chord is given back to KDE: the action keeps no keys.
/usr/bin/python3 - <<'KEYS' || fail "Leafshade's action still holds keys after choosing none"
import dbus
registry = dbus.Interface(dbus.SessionBus().get_object("org.kde.kglobalaccel", "/kglobalaccel"),
                          "org.kde.KGlobalAccel")
raise SystemExit(0 if list(registry.shortcut(["leafshade", "toggle-overlay", "", ""])) == [] else 1)
KEYS
echo PASS
