#!/usr/bin/env bash
# The global shortcut on the real X server: the chord toggles the overlay
# from another focused window, moves when another chord is chosen, works
# with the lock keys on and after the keyboard map changes, and is reported
# when another X client holds it.
source "$(dirname "$0")/harness.sh"
GRAB_KEY=${LEAFSHADE_GRAB_KEY:?set LEAFSHADE_GRAB_KEY to the leafshade-grab-key binary}
harness_start
monitors=${#MONITOR_NAMES[@]}
preferences="$XDG_CONFIG_HOME/leafshade/preferences.json"

status_field() {
    "$LEAFSHADE" status --json | python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)['$1']))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }

# Events of the P key that reached the focused window, so the chord was not
# grabbed. The modifiers reach it either way.
presses_seen() { grep -ci "(keysym 0x[57]0, p)" "$HARNESS_DIR/focused.events" || true; }
seen_more_than() { [ "$(presses_seen)" -gt "$1" ]; }

focus_target() { xdotool windowactivate --sync "$TARGET_WINDOW" >/dev/null 2>&1 || xdotool windowfocus --sync "$TARGET_WINDOW"; }

# `chord` toggles the overlay: from on to off and back.
toggles() {
    local chord=$1
    focus_target
    has_overlays "$monitors" || fail "the overlay is not on before $chord"
    xdotool key "$chord"
    wait_until "$chord to turn the overlay off" has_overlays 0
    xdotool key "$chord"
    wait_until "$chord to turn the overlay on" has_overlays "$monitors"
}

# `chord` reaches the focused window and leaves the overlay alone.
passes_through() {
    local chord=$1 before
    focus_target
    before=$(presses_seen)
    xdotool key "$chord"
    wait_until "$chord to reach the focused window" seen_more_than "$before"
    field_is userEnabled true || fail "$chord toggled the overlay"
    has_overlays "$monitors" || fail "$chord closed the overlay"
}

harness_start_leafshade
"$LEAFSHADE" on
wait_until "the overlay" has_overlays "$monitors"
harness_open_target focused 400x300+100+100

# The default chord works from another focused window; the other does not.
field_is hotKeyBinding '"ctrl+alt+p"' || fail "binding at start: $(status_field hotKeyBinding)"
field_is hotKeyError null || fail "error at start: $(status_field hotKeyError)"
toggles ctrl+alt+p
passes_through super+shift+p

# A held chord toggles once, however often the key repeats meanwhile.
focus_target
xdotool keydown ctrl+alt+p
sleep 1.5
xdotool keyup p alt ctrl
wait_until "the held chord to turn the overlay off" has_overlays 0
xdotool key ctrl+alt+p
wait_until "the overlay back" has_overlays "$monitors"
[ "$(status_field userEnabled)" = true ] || fail "a held chord toggled more than once"

# Lock keys on: Num Lock and Caps Lock change the modifier state the chord
# arrives with.
xdotool key Num_Lock Caps_Lock
toggles ctrl+alt+p
xdotool key Num_Lock Caps_Lock

# Leafshade holds the chord on the key that carries P in the current map.
# Only "taken" (3) means held: any other failure of the probe is the
# test's own, reported on the test's error output even inside wait_until.
exec {TEST_STDERR}>&2
holds_chord() {
    local status=0
    "$GRAB_KEY" --probe "$1" p >"$HARNESS_DIR/probe.out" 2>&1 || status=$?
    case $status in
    0) return 1 ;;
    3) return 0 ;;
    esac
    fail "the probe of $1 p ended with status $status: $(cat "$HARNESS_DIR/probe.out")" 2>&"$TEST_STDERR"
}
# The probe takes the chord itself for an instant when it is free, so it
# could win the race for a key Leafshade is about to grab after a keymap
# change. So after a change nothing probes until Leafshade has shown that
# it took the new key: the chord is pressed until a press toggles the
# overlay instead of reaching the focused window (a press before the grab
# lands there and is pressed again).
chord_turns_overlay_off() {
    local before
    before=$(presses_seen)
    xdotool key ctrl+alt+p
    wait_until "the press to land somewhere" press_landed "$before" 2>&"$TEST_STDERR"
    has_overlays 0
}
press_landed() { has_overlays 0 || seen_more_than "$1"; }
new_keymap() {
    setxkbmap "$@"
    focus_target
    wait_until "Leafshade to take the chord on the new map" chord_turns_overlay_off
    xdotool key ctrl+alt+p
    wait_until "the overlay back after the new map" has_overlays "$monitors"
}

# A new keyboard map moves P to another key (Dvorak) and back.
new_keymap -layout us -variant dvorak
wait_until "the grab on Dvorak's P" holds_chord control+mod1
toggles ctrl+alt+p
new_keymap -layout de
wait_until "the grab on the German P" holds_chord control+mod1
toggles ctrl+alt+p
new_keymap -layout us
wait_until "the grab on the US P" holds_chord control+mod1

# Changing the chord: the old one stops, the new one toggles, it is stored.
out=$("$LEAFSHADE" shortcut super+shift+p) || fail "shortcut super+shift+p: $out"
# The file is written a moment later, off the main thread.
wait_until "the stored binding" grep -q '"hotKeyBinding": *"command-shift-p"' "$preferences"
field_is hotKeyBinding '"super+shift+p"' || fail "binding $(status_field hotKeyBinding)"
toggles super+shift+p
passes_through ctrl+alt+p

# Another client holds Super+Shift+P: asking for it fails with the reason and
# Ctrl+Alt+P stays in force.
"$LEAFSHADE" shortcut control-option-p >/dev/null || fail "back to ctrl+alt+p"
harness_spawn grab.log "$GRAB_KEY" shift+mod4 p
GRAB_PID=$LAST_PID
wait_until "the other client's grab" grep -q grabbed "$HARNESS_DIR/grab.log"
if out=$("$LEAFSHADE" shortcut super+shift+p 2>&1); then fail "a taken chord was confirmed: $out"; fi
expected="Could not register Super+Shift+P (X11 error 10). It may be used by another app."
grep -qF "$expected" <<<"$out" || fail "message: $out"
field_is hotKeyError "\"$expected\"" || fail "status error: $(status_field hotKeyError)"
field_is hotKeyBinding '"ctrl+alt+p"' || fail "binding after the failure: $(status_field hotKeyBinding)"
wait_until "the stored binding" grep -q '"hotKeyBinding": *"control-option-p"' "$preferences"
toggles ctrl+alt+p
kill "$GRAB_PID"; wait "$GRAB_PID" 2>/dev/null || true; harness_forget_pid "$GRAB_PID"

# Only the Num Lock variant is taken: the variants Leafshade got before the
# refusal are let go again, so another client can take the plain chord.
harness_spawn grab-locked.log "$GRAB_KEY" shift+mod4+mod2 p
GRAB_PID=$LAST_PID
wait_until "the other client's grab" grep -q grabbed "$HARNESS_DIR/grab-locked.log"
if "$LEAFSHADE" shortcut super+shift+p 2>/dev/null; then fail "a partly taken chord was confirmed"; fi
"$GRAB_KEY" shift+mod4 p >"$HARNESS_DIR/grab-plain.log" &
plain=$!
wait_until "the plain chord to be free" grep -q grabbed "$HARNESS_DIR/grab-plain.log"
kill "$plain" "$GRAB_PID"; wait "$plain" "$GRAB_PID" 2>/dev/null || true; harness_forget_pid "$GRAB_PID"

# Another client holds the key that carries P once the map changes (US R is
# Dvorak's P): the chord is lost, and Leafshade says so (status, `shortcut`
# exits 1) until a later change lets it take the chord again.
harness_spawn grab-dvorak.log "$GRAB_KEY" control+mod1 r
GRAB_PID=$LAST_PID
wait_until "the other client's grab" grep -q grabbed "$HARNESS_DIR/grab-dvorak.log"
expected="Could not register Ctrl+Alt+P (X11 error 10). It may be used by another app."
setxkbmap -layout us -variant dvorak
wait_until "the lost chord to be reported" field_is hotKeyError "\"$expected\""
if out=$("$LEAFSHADE" shortcut 2>&1); then fail "shortcut exits 0 while its chord is lost: $out"; fi
grep -qF "$expected" <<<"$out" || fail "shortcut says: $out"
kill "$GRAB_PID"; wait "$GRAB_PID" 2>/dev/null || true; harness_forget_pid "$GRAB_PID"
setxkbmap -layout us
wait_until "the chord to be taken again" field_is hotKeyError null
wait_until "the grab on the US P" holds_chord control+mod1
toggles ctrl+alt+p

# A chord of the user's own: grabbed by its keysym, stored beside the choice
# under a key of its own (the choice reads "custom", which an older Leafshade
# does not know and replaces with its default), and in force again after a
# restart.
out=$("$LEAFSHADE" shortcut Ctrl+Shift+F12) || fail "shortcut Ctrl+Shift+F12: $out"
grep -qF "Global shortcut: Ctrl+Shift+F12" <<<"$out" || fail "shortcut Ctrl+Shift+F12 says: $out"
wait_until "the stored chord" grep -q '"hotKeyChord": *"ctrl+shift+f12"' "$preferences"
grep -q '"hotKeyBinding": *"custom"' "$preferences" || fail "stored choice: $(cat "$preferences")"
field_is hotKeyBinding '"ctrl+shift+f12"' || fail "binding $(status_field hotKeyBinding)"
toggles ctrl+shift+F12
passes_through ctrl+alt+p
kill "$LEAFSHADE_PID"; wait "$LEAFSHADE_PID" 2>/dev/null || true; harness_forget_pid "$LEAFSHADE_PID"
harness_start_leafshade
wait_until "the overlay after the restart" has_overlays "$monitors"
field_is hotKeyBinding '"ctrl+shift+f12"' || fail "binding after a restart: $(status_field hotKeyBinding)"
toggles ctrl+shift+F12

# Another client holds it: refused in the usual words, the chord before it
# stays in force.
"$LEAFSHADE" shortcut ctrl+alt+p >/dev/null || fail "back to ctrl+alt+p"
harness_spawn grab-f12.log "$GRAB_KEY" control+shift F12
GRAB_PID=$LAST_PID
wait_until "the other client's grab" grep -q grabbed "$HARNESS_DIR/grab-f12.log"
if out=$("$LEAFSHADE" shortcut ctrl+shift+f12 2>&1); then fail "a taken chord was confirmed: $out"; fi
grep -qF "Could not register Ctrl+Shift+F12 (X11 error 10). It may be used by another app." <<<"$out" ||
    fail "message: $out"
field_is hotKeyBinding '"ctrl+alt+p"' || fail "binding after the refusal: $(status_field hotKeyBinding)"
toggles ctrl+alt+p
kill "$GRAB_PID"; wait "$GRAB_PID" 2>/dev/null || true; harness_forget_pid "$GRAB_PID"

# A plain letter would be taken from every application: refused before
# anything is asked of the X server.
if out=$("$LEAFSHADE" shortcut q 2>&1); then fail "a plain letter was taken: $out"; fi
grep -qF "Q needs Ctrl, Alt or Super" <<<"$out" || fail "refusal of a plain letter: $out"
field_is hotKeyBinding '"ctrl+alt+p"' || fail "binding after a plain letter: $(status_field hotKeyBinding)"

# Disabled: neither chord toggles.
"$LEAFSHADE" shortcut none >/dev/null || fail "shortcut none"
field_is hotKeyBinding '"none"' || fail "binding $(status_field hotKeyBinding)"
passes_through ctrl+alt+p
passes_through super+shift+p

# Another client holds Ctrl+Alt+P when Leafshade starts: the error is shown
# from the start and nothing is registered.
"$LEAFSHADE" shortcut ctrl+alt+p >/dev/null || fail "shortcut ctrl+alt+p"
kill "$LEAFSHADE_PID"; wait "$LEAFSHADE_PID" 2>/dev/null || true; harness_forget_pid "$LEAFSHADE_PID"
harness_spawn grab-start.log "$GRAB_KEY" control+mod1 p
GRAB_PID=$LAST_PID
wait_until "the other client's grab" grep -q grabbed "$HARNESS_DIR/grab-start.log"
harness_start_leafshade
field_is hotKeyError '"Could not register Ctrl+Alt+P (X11 error 10). It may be used by another app."' ||
    fail "error at start: $(status_field hotKeyError)"
field_is hotKeyBinding '"ctrl+alt+p"' || fail "binding at start: $(status_field hotKeyBinding)"
passes_through super+shift+p
# None of the lock variants is held by Leafshade either.
kill "$GRAB_PID"; wait "$GRAB_PID" 2>/dev/null || true; harness_forget_pid "$GRAB_PID"
for modifiers in control+mod1 control+mod1+lock control+mod1+mod2 control+mod1+mod2+lock; do
    holds_chord "$modifiers" && fail "Leafshade holds $modifiers p"
done
echo PASS
