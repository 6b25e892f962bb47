#!/usr/bin/env bash
# Leafshade started in the foreground with its output on a pipe (a
# launcher's, `leafshade 2>&1 | tee log` in a terminal) outlives the pipe's
# reader: once that is gone, the status line a click on the item writes
# must not end it. It used to vanish at that click without a word: the
# write to the pipe raised SIGPIPE, which ends a program silently, leaving
# nothing in its log (the pipe) or the kernel's.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/status_area.sh"
command -v trayer >/dev/null || {
    echo "SKIP: trayer (an XEmbed tray) is not installed"
    exit 77
}
status_area_start

start_tray
# Not a first start: no panel opens by itself.
mkdir -p "$XDG_CONFIG_HOME/leafshade"
echo '{"firstPanelShown": true}' >"$XDG_CONFIG_HOME/leafshade/preferences.json"

# The reader of the program's output, ended once the program is up.
mkfifo "$HARNESS_DIR/output"
cat "$HARNESS_DIR/output" >"$HARNESS_DIR/leafshade.log" &
READER_PID=$!
"$LEAFSHADE" >"$HARNESS_DIR/output" 2>&1 &
LEAFSHADE_PID=$!
HARNESS_PIDS+=("$LEAFSHADE_PID")
leafshade_wait_until_it_answers
wait_until "the item in the tray" item_is_shown
kill "$READER_PID"
wait "$READER_PID" 2>/dev/null || true

still_running() {
    kill -0 "$LEAFSHADE_PID" 2>/dev/null || fail "Leafshade ended when it wrote to a pipe nobody reads"
}
switched_or_gone() { ! kill -0 "$LEAFSHADE_PID" 2>/dev/null || field_is "$@"; }
# The middle button switches the overlay on and writes the status line; so
# does the panel's own switch.
click_item 2
wait_until "a middle click to switch the overlay on" switched_or_gone userEnabled true
still_running
click_item
wait_until "the panel" panel_is_shown
click_element "Turn Overlay Off"
wait_until "the overlay to switch off from the panel" switched_or_gone userEnabled false
sleep 0.5
still_running
echo PASS
