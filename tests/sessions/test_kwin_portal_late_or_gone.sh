#!/usr/bin/env bash
# A desktop portal that is slow to start at login, and one that dies while
# the desktop asks the user about a chord. tests/sessions/fake_portal.py on
# KWin's private session bus: it answers nothing for its first four seconds
# (Leafshade waits 1.5 s at start), and it can end itself during a bind.
source "$(dirname "$0")/kwin-harness.sh"
kwin_harness_start 1 1280x720 1

portal_log() { cat "$HARNESS_DIR/portal-calls.log"; }
status_field() {
    "$LEAFSHADE" status --json | /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)$1))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }
pressed_to() {
    fake_portal_do Press
    wait_until "a press to turn the overlay $1" field_is '["userEnabled"]' "$1"
}

# Late at start: the status says what the shortcut waits for, and once the
# portal answers the shortcut is taken, with the application ID first.
fake_portal_start --slow-start 4000 --require-app-id
export LEAFSHADE_TEST_PORTAL_SHORTCUTS=1
kwin_start_leafshade
field_is '["hasGlobalShortcut"]' false || fail "the status claims a shortcut before the portal answered"
"$LEAFSHADE" status | grep -qF "(not in effect now: waiting for the desktop portal (xdg-desktop-portal), which has not answered yet" ||
    fail "the status does not say what the shortcut waits for: $("$LEAFSHADE" status)"
status_field '["globalShortcutUnavailableReason"]' | grep -q "has not answered yet" ||
    fail "the status' reason field is not set: $(status_field '["globalShortcutUnavailableReason"]')"
wait_until "the shortcut from the late portal" field_is '["hasGlobalShortcut"]' true
"$LEAFSHADE" shortcut >/dev/null || fail "the shortcut command says the chord is not in force"
field_is '["hotKeyError"]' null || fail "the late portal's shortcut was refused: $(status_field '["hotKeyError"]')"
grep -q "^Register leafshade$" "$HARNESS_DIR/portal-calls.log" || fail "no application ID: $(portal_log)"
grep -q "^CreateSession leafshade_ctrl_alt_p shortcuts=1 app=leafshade$" "$HARNESS_DIR/portal-calls.log" ||
    fail "the session was not made for the registered ID: $(portal_log)"
"$LEAFSHADE" on || fail "cannot turn the overlay on"
pressed_to false
pressed_to true

# Gone during a bind: the command waiting for the verdict ends at once with
# the reason, the chord in force stays the stored one, and the status says
# the portal stopped.
fake_portal_do SetBindDelay uint32:60000
fake_portal_do DieDuringNextBind
started=$SECONDS
if "$LEAFSHADE" shortcut super+shift+p 2>"$HARNESS_DIR/gone.err"; then
    fail "choosing a chord succeeded though the portal died before it answered"
fi
waited=$((SECONDS - started))
echo "the command ended $waited s after the request" >"$HARNESS_DIR/gone.txt"
[ "$waited" -lt 10 ] || fail "the command waited $waited s for a portal that had stopped"
grep -qF "Could not register Super+Shift+P: the desktop portal (xdg-desktop-portal) stopped before it answered." \
    "$HARNESS_DIR/gone.err" || fail "the command did not say why: $(cat "$HARNESS_DIR/gone.err")"
field_is '["hotKeyAwaitingDesktop"]' false || fail "the status still waits for the desktop"
field_is '["hotKeyBinding"]' '"ctrl+alt+p"' || fail "the chord in force changed"
field_is '["hasGlobalShortcut"]' false || fail "the status claims a shortcut with no portal"
"$LEAFSHADE" status | grep -qF "(not in effect now: the desktop portal (xdg-desktop-portal) stopped" ||
    fail "the status does not say the portal stopped: $("$LEAFSHADE" status)"

# A portal runs again: the chord in force is taken again, the ID first on
# the new portal too.
harness_forget_pid "$FAKE_PORTAL_PID"
fake_portal_start --require-app-id
wait_until "the shortcut again" field_is '["hasGlobalShortcut"]' true
"$LEAFSHADE" status | grep -qF "Shortcut: Ctrl+Alt+P (Could not register Super+Shift+P: the desktop portal" ||
    fail "the answer to the request did not stay: $("$LEAFSHADE" status)"
[ "$(grep -c "^Register leafshade$" "$HARNESS_DIR/portal-calls.log")" = 2 ] ||
    fail "the new portal did not get the application ID: $(portal_log)"
pressed_to false
cat "$HARNESS_DIR/gone.txt"
echo PASS
