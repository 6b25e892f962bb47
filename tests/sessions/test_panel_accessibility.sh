#!/usr/bin/env bash
# The panel as a screen reader meets it: every element's accessible name and
# description in order, read through AT-SPI, and buttons pressed through it
# change the running program.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/status_area.sh"
status_area_start
# An installed leafshade on PATH: the login entry names it, not the build
# folder's program that is running.
mkdir -p "$HARNESS_DIR/installed"
printf '#!/bin/sh\n' >"$HARNESS_DIR/installed/leafshade"
chmod +x "$HARNESS_DIR/installed/leafshade"
export PATH="$HARNESS_DIR/installed:$PATH"

# No tray here: the panel opens as a window at start.
harness_start_leafshade
wait_until "the panel window" panel_is_shown
wait_until "the panel on the accessibility bus" "${ATSPI[@]}" extents "Quit Leafshade"
"${ATSPI[@]}" dump >"$HARNESS_DIR/elements.txt"

# role <tab> name <tab> description [<tab> labelled by], top to bottom (a "*"
# ends a name prefix; "|" parts roles either of which will do: Qt 6.4 calls a
# button with a menu a plain button). The on/off switches are check boxes
# and the texture swatches radio buttons underneath. The pickers carry their label's text as
# their own name (the toolkit would otherwise name a combo box by its current
# entry).
expected=$(
    cat <<'TABLE'
label	Overlay status: Disabled	
check box	Paper texture	Turns the paper texture on all displays on or off
radio button	Soft Wove	Smooth, even-milled finish
radio button	Cold Press	Rough watercolor stock
radio button	Espresso	Warm near-black roast
button	Decrease intensity	
slider	Texture intensity	Adjusts how strongly the texture appears
button	Increase intensity	
button|push button menu	Excluded Applications	None
check box	Pause for Full-Screen Windows	Hides the texture on a display while a full-screen window there is in front
button	Expand Schedule	Configure daily times when the overlay may appear
combo box	Global overlay shortcut	Selects the keyboard shortcut available in every application	Global overlay shortcut
check box	Start at Login	Starts Leafshade when you log in
label	Privacy: local only. Leafshade reads no files of yours and sends nothing anywhere.	
label	Screenshots and screen sharing include the texture.	
label	Leafshade version *	
button	Quit Leafshade	
TABLE
)
# Each expected element, in this order, among everything the panel shows.
/usr/bin/python3 - "$HARNESS_DIR/elements.txt" "$expected" >"$HARNESS_DIR/accessibility.txt" <<'CHECK' || fail "accessible elements differ"
import sys
shown = [line.rstrip("\n").split("\t") for line in open(sys.argv[1]) if line.strip()]
wanted = [line.split("\t") for line in sys.argv[2].splitlines()]
def matches(element, want):
    role, name, description, labelled_by = (element + ["", "", "", ""])[:4]
    want = (want + ["", "", "", ""])[:4]
    name_ok = name.startswith(want[1][:-1]) if want[1].endswith("*") else name == want[1]
    return role in want[0].split("|") and name_ok and description == want[2] and (not want[3] or labelled_by == want[3])
position, missing = 0, []
for want in wanted:
    found = next((i for i in range(position, len(shown)) if matches(shown[i], want)), None)
    if found is None:
        missing.append("\t".join(want))
    else:
        position = found + 1
if missing:
    print("missing or out of order:", *missing, "--- shown:", *("\t".join(e) for e in shown), sep="\n")
    sys.exit(1)
CHECK
grep -q "^label	Leafshade version [0-9][0-9.]* (.*)	" "$HARNESS_DIR/elements.txt" || fail "version line form"

# Pressing buttons through the accessibility bus acts on the program.
! "${ATSPI[@]}" checked "Paper texture" "check box" || fail "the switch reads as on while the overlay is off"
"${ATSPI[@]}" press "Paper texture" "check box" || fail "pressing the on/off switch"
wait_until "the overlay to switch on" field_is userEnabled true
wait_until "the status line to follow" "${ATSPI[@]}" extents "Overlay status: Enabled"
"${ATSPI[@]}" checked "Paper texture" "check box" || fail "the switch did not follow"
# The compositor goes: the one status line says why and what to do, and
# comes back to "Enabled" with it.
harness_stop_picom
wait_until "the status line to say why the overlay pauses" "${ATSPI[@]}" extents \
    "Overlay status: Paused: no compositor is running. Start one (picom) or use a desktop that composites."
harness_start_picom
wait_until "the status line to follow the compositor back" "${ATSPI[@]}" extents "Overlay status: Enabled"
"${ATSPI[@]}" checked "Paper texture" "check box" || fail "the switch did not stay on"
# The chosen texture reads as checked, and pressing another chooses it.
"${ATSPI[@]}" checked "Soft Wove" "radio button" || fail "the texture in use is not marked"
"${ATSPI[@]}" press "Cold Press" "radio button" || fail "pressing a swatch"
wait_until "the texture to change" field_is presetID '"painters-press"'
wait_until "the mark to move" "${ATSPI[@]}" checked "Cold Press" "radio button"
! "${ATSPI[@]}" checked "Soft Wove" "radio button" || fail "two textures are marked"
"${ATSPI[@]}" press "Increase intensity" || fail "pressing the increase button"
wait_until "the intensity to rise one step" sh -c "[ \"\$(\"$LEAFSHADE\" status --json | python3 -c 'import json,sys; print(round(json.load(sys.stdin)[\"intensity\"], 4))')\" = 0.1845 ]"
# The shortcut picker asks the running program for the chord, as a person
# picks it: a click opens the list, Down moves to the next chord, Return takes
# it. A chord another client holds brings the error line, and the chord in
# force stays; once it is free, the same choice is confirmed.
more_windows_than() { [ "$(leafshade_windows | wc -l)" -gt "$1" ]; }
choose_next_shortcut() {
    local shown
    shown=$(leafshade_windows | wc -l)
    click_element "Global overlay shortcut" "combo box"
    # The list is a window of its own; the keys are for it.
    wait_until "the list of shortcuts" more_windows_than "$shown"
    xdotool key Down Return
}
taken="Could not register Super+Shift+P (X11 error 10). It may be used by another app."
harness_spawn grab.log "${LEAFSHADE_GRAB_KEY:?}" shift+mod4 p
GRAB_PID=$LAST_PID
wait_until "the other client's grab" grep -q grabbed "$HARNESS_DIR/grab.log"
field_is hotKeyBinding '"ctrl+alt+p"' || fail "binding at start: $(status_field hotKeyBinding)"
choose_next_shortcut
wait_until "the shortcut's error line" "${ATSPI[@]}" extents "Global shortcut error: $taken"
field_is hotKeyBinding '"ctrl+alt+p"' || fail "a taken chord was taken: $(status_field hotKeyBinding)"
kill "$GRAB_PID"
wait "$GRAB_PID" 2>/dev/null || true
harness_forget_pid "$GRAB_PID"
choose_next_shortcut
wait_until "the free chord to be confirmed" field_is hotKeyBinding '"super+shift+p"'
wait_until "the error line to go" sh -c '! "$@"' _ "${ATSPI[@]}" extents "Global shortcut error: $taken"

# The login switch writes the user's autostart entry, which starts this
# program quietly.
entry="$XDG_CONFIG_HOME/autostart/leafshade.desktop"
[ ! -e "$entry" ] || fail "an autostart entry before the switch was pressed"
"${ATSPI[@]}" press "Start at Login" || fail "pressing the login switch"
wait_until "the autostart entry" test -f "$entry"
grep -q '^Exec=.* --autostart$' "$entry" || fail "the entry does not start quietly: $(cat "$entry")"
grep -q "^Exec=\"\\?$HARNESS_DIR/installed/leafshade\"\\? " "$entry" ||
    fail "the entry does not start the installed program: $(grep ^Exec= "$entry")"
[ "$("$LEAFSHADE" autostart status)" = "Start at login: on" ] || fail "autostart status after the switch"

"${ATSPI[@]}" press "Expand Schedule" || fail "pressing the schedule header"
wait_until "the schedule section to open" "${ATSPI[@]}" extents "Collapse Schedule"
# A screen reader's toggle action on a check box is not a click.
"${ATSPI[@]}" press "Use Schedule" || fail "pressing the schedule switch"
wait_until "the schedule to switch on" field_is scheduleEnabled true
echo PASS
