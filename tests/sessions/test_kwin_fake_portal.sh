#!/usr/bin/env bash
# The global shortcut through a desktop portal in the cases the real one
# here (KDE Plasma 5.27's) never shows: the desktop picks keys of its own at
# the bind, the user declines the bind or the desktop refuses it. The portal
# is tests/sessions/fake_portal.py on KWin's private session bus; it counts
# each BindShortcuts as opening the desktop's settings, as Plasma's does.
# It behaves as the newest portals do: it gives sessions only to a program
# that registered its application ID first, and answers every request on a
# path of its own below the one the token names, before the reply that
# names it.
source "$(dirname "$0")/kwin-harness.sh"
kwin_harness_start 1 1280x720 1

portal_log() { cat "$HARNESS_DIR/portal-calls.log"; }
binds() { grep -c "^BindShortcuts" "$HARNESS_DIR/portal-calls.log"; }
fake_portal_start --random-handles --require-app-id

status_field() {
    "$LEAFSHADE" status --json | /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)$1))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }
pressed_to() {
    fake_portal_do Press
    wait_until "a press to turn the overlay $1" field_is '["userEnabled"]' "$1"
}

# The desktop gives keys of its own choosing; the picker's choice stays the
# user's, and the status says which keys work and where they are changed.
fake_portal_do SetAssignedTrigger string:CTRL+SHIFT+F9
export LEAFSHADE_TEST_PORTAL_SHORTCUTS=1
kwin_start_leafshade
wait_until "the desktop's keys" field_is '["globalShortcutAssignedTrigger"]' '"Ctrl+Shift+F9"'
[ "$(sed -n 2p "$HARNESS_DIR/portal-calls.log")" = "Register leafshade" ] ||
    fail "the application ID was not the first call: $(portal_log)"
grep -q "^CreateSession leafshade_ctrl_alt_p shortcuts=1 app=leafshade$" "$HARNESS_DIR/portal-calls.log" ||
    fail "CreateSession did not carry the shortcut (Plasma 5.27 reads it only there): $(portal_log)"
[ "$(binds)" = 1 ] || fail "not one bind: $(portal_log)"
field_is '["hotKeyBinding"]' '"ctrl+alt+p"' || fail "the desktop's keys replaced the stored choice"
field_is '["hasGlobalShortcut"]' true || fail "the status says there is no shortcut"
"$LEAFSHADE" status | grep -qF "Shortcut: Ctrl+Alt+P (the desktop assigned Ctrl+Shift+F9; it is changed in the desktop's settings)" ||
    fail "the status does not name the desktop's keys: $("$LEAFSHADE" status)"

"$LEAFSHADE" on || fail "cannot turn the overlay on"
pressed_to false
pressed_to true

# Changed later in the desktop's settings.
fake_portal_do Reassign string:LOGO+SHIFT+F10
wait_until "the changed keys" field_is '["globalShortcutAssignedTrigger"]' '"Super+Shift+F10"'

# The next start finds the keys the desktop holds and binds nothing.
"$LEAFSHADE" quit || fail "cannot quit"
wait_until "Leafshade to end" sh -c "! kill -0 $LEAFSHADE_PID"
harness_forget_pid "$LEAFSHADE_PID"
rm -f "$HARNESS_DIR/control" "$HARNESS_DIR/control.out"
wait_until "the old session to go with its caller" grep -q "^Gone leafshade_ctrl_alt_p$\|^Close leafshade_ctrl_alt_p$" \
    "$HARNESS_DIR/portal-calls.log"
kwin_start_leafshade
wait_until "the held keys" field_is '["globalShortcutAssignedTrigger"]' '"Super+Shift+F10"'
[ "$(binds)" = 1 ] || fail "the second start bound the shortcut again: $(portal_log)"
pressed_to false

# A bind the user declines (1) or the desktop refuses (2), a second after
# the request as when the desktop asks: the command waits for the verdict
# and fails with the portal's number and what it means, and the chord in
# force stays, working.
fake_portal_do SetBindDelay uint32:1000
for code in 1 2; do
    fake_portal_do SetBindResponse uint32:$code
    if "$LEAFSHADE" shortcut super+shift+p 2>"$HARNESS_DIR/refusal.err"; then
        fail "choosing a chord the desktop refuses succeeded"
    fi
    message="Could not register Super+Shift+P (portal response $code). It may be used by another app."
    [ "$code" = 1 ] && message="Could not register Super+Shift+P (portal response 1): it was declined when the desktop asked."
    grep -qF "$message" "$HARNESS_DIR/refusal.err" || fail "the command did not say why: $(cat "$HARNESS_DIR/refusal.err")"
    field_is '["hotKeyError"]' "\"$message\"" || fail "the status has no refusal: $(status_field '["hotKeyError"]')"
    field_is '["hotKeyBinding"]' '"ctrl+alt+p"' || fail "the refused chord replaced the one in force"
    field_is '["globalShortcutAssignedTrigger"]' '"Super+Shift+F10"' || fail "the keys in force were lost"
    "$LEAFSHADE" status | grep -qF "Shortcut: Ctrl+Alt+P (Could not register Super+Shift+P (portal response $code)" ||
        fail "the status does not give the refusal: $("$LEAFSHADE" status)"
done
pressed_to true

# Granted a second later: the command waits and succeeds, the new chord is
# in force with the keys asked for, and the old session is closed, its
# keys gone (one press, one toggle).
fake_portal_do SetBindResponse uint32:0
fake_portal_do SetAssignedTrigger string:
"$LEAFSHADE" shortcut super+shift+p || fail "the granted chord was not confirmed"
field_is '["hotKeyBinding"]' '"super+shift+p"' || fail "the granted chord is not in force"
field_is '["hotKeyAwaitingDesktop"]' false || fail "the status still waits for the desktop"
field_is '["globalShortcutAssignedTrigger"]' null || fail "the status names other keys"
pressed_to false

# The desktop ends the session itself: the chord is reported lost, as one
# another program took; choosing it again asks for a new session, which
# finds the keys the desktop kept.
fake_portal_do CloseSessions
wait_until "the lost session in the status" field_is '["hotKeyError"]' \
    '"Could not register Super+Shift+P (portal response 2). It may be used by another app."'
field_is '["hotKeyBinding"]' '"super+shift+p"' || fail "the lost session changed the stored choice"
"$LEAFSHADE" shortcut super+shift+p || fail "the chord was not taken again"
field_is '["hotKeyError"]' null || fail "the error stayed: $(status_field '["hotKeyError"]')"
pressed_to true

# A chord of the user's own is asked for by its keysym names, in a session
# named after its words (an object path allows no "Page Up").
"$LEAFSHADE" shortcut ctrl+shift+pageup || fail "the chord of the user's own was not confirmed"
field_is '["hotKeyBinding"]' '"ctrl+shift+pageup"' || fail "the chord of the user's own is not in force"
grep -q "^CreateSession leafshade_ctrl_shift_pageup " "$HARNESS_DIR/portal-calls.log" ||
    fail "no session for Ctrl+Shift+Page Up: $(portal_log)"
grep -qF '"CTRL+SHIFT+Prior"' "$HARNESS_DIR/portal-keys.json" ||
    fail "the portal was not asked for CTRL+SHIFT+Prior: $(cat "$HARNESS_DIR/portal-keys.json")"
"$LEAFSHADE" shortcut super+shift+p || fail "the offered chord was not taken again"

# None closes the session: presses reach nobody.
closes() { grep -c "^Close leafshade_super_shift_p$" "$HARNESS_DIR/portal-calls.log"; }
closed_before=$(closes)
closed_since() { [ "$(closes)" -gt "$closed_before" ]; }
"$LEAFSHADE" shortcut none || fail "cannot choose no shortcut"
wait_until "the session to close" closed_since
fake_portal_do Press
sleep 1
field_is '["userEnabled"]' true || fail "a press toggled after choosing none"
echo PASS
