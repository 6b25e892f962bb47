#!/usr/bin/env bash
# A Leafshade stopped with SIGTSTP (Ctrl+Z in a terminal) empties its overlay
# and lets go of the compositor's overlay window before it stops, so a
# compositor that exits meanwhile freezes nothing: the screen keeps showing
# what the server draws, and never the overlay opaque. On SIGCONT the overlay
# comes back once a compositor composites it.
source "$(dirname "$0")/harness.sh"
SAMPLER=${LEAFSHADE_SCREEN_SAMPLER:?set LEAFSHADE_SCREEN_SAMPLER to the screen sampler}
TEST_WINDOW=${LEAFSHADE_TEST_WINDOW:?set LEAFSHADE_TEST_WINDOW to the test window}

harness_start
harness_start_leafshade
leafshade_do intensity 0.45
leafshade_do on
wait_until "the overlay" has_overlays "${#MONITOR_NAMES[@]}"

# A block in the middle of each monitor.
blocks=()
for i in "${!MONITOR_NAMES[@]}"; do
    blocks+=("$((MONITOR_X[i] + MONITOR_W[i] / 2 - 64)),$((MONITOR_Y[i] + MONITOR_H[i] / 2 - 64)),128,128")
done

sampler_start() {
    rm -f "$HARNESS_DIR/stop"
    SAMPLES="$HARNESS_DIR/$1.txt"
    shift
    harness_spawn "$(basename "$SAMPLES")" "$SAMPLER" --background 128 --far 32 --stop-file "$HARNESS_DIR/stop" "$@"
    SAMPLER_PID=$LAST_PID
    wait_until "the sampler" test -s "$SAMPLES"
}
sampler_stop() {
    : >"$HARNESS_DIR/stop"
    wait "$SAMPLER_PID" || fail "the sampler failed: $(cat "$SAMPLES")"
    harness_forget_pid "$SAMPLER_PID"
}
block_shows() { [ "$(grep " block $1 " "$SAMPLES" | tail -n 1 | cut -d' ' -f4)" = "$2" ]; }
monitors_show() {
    local i
    for i in "${!MONITOR_NAMES[@]}"; do block_shows "$i" "$1" || return 1; done
}

state_of() { sed -n 's/^[0-9]* ([^)]*) \(.\).*/\1/p' "/proc/$LEAFSHADE_PID/stat"; }
is_stopped() { [ "$(state_of)" = T ]; }
is_running() { [ "$(state_of)" != T ]; }

sampler_start stopping "${blocks[@]}"
wait_until "the overlay on screen" monitors_show faint
kill -TSTP "$LEAFSHADE_PID"
wait_until "Leafshade to stop" is_stopped
# Emptied before it stopped.
wait_until "the overlay to be emptied" monitors_show clear
# The compositor goes while Leafshade is stopped; the server draws the
# windows itself from then on.
harness_stop_picom
sampler_stop
if grep -q " opaque$" "$SAMPLES"; then
    cat "$SAMPLES" >&2
    fail "the overlay showed opaque when the compositor went while Leafshade was stopped"
fi

# What the server draws reaches the screen: a window opened now shows, where
# a frozen frame of the compositor would hide it.
harness_spawn window.log "$TEST_WINDOW" --title "opened while stopped"
WINDOW_PID=$LAST_PID
wait_until "the window to map" sh -c "xdotool search --onlyvisible --name '^opened while stopped\$'"
window=$(xdotool search --onlyvisible --name '^opened while stopped$' | head -n 1)
geometry=$(xdotool getwindowgeometry "$window")
read -r x y < <(sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p' <<<"$geometry")
sampler_start window "$((x + 100)),$((y + 100)),64,64"
wait_until "the window opened while Leafshade is stopped to show" block_shows 0 opaque
sampler_stop
is_stopped || fail "Leafshade resumed by itself"
kill "$WINDOW_PID"; wait "$WINDOW_PID" 2>/dev/null || true; harness_forget_pid "$WINDOW_PID"

kill -CONT "$LEAFSHADE_PID"
wait_until "Leafshade to run again" is_running
sampler_start resuming "${blocks[@]}"
harness_start_picom
wait_until "the overlay back once composited" monitors_show faint
sampler_stop
if grep -q " opaque$" "$SAMPLES"; then
    cat "$SAMPLES" >&2
    fail "the overlay showed opaque after Leafshade resumed"
fi
echo PASS
