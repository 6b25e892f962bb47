#!/usr/bin/env bash
# The overlay is never shown untranslucent, not even for one frame: while a
# compositor starts (it owns the compositor selection before it redirects
# and paints) and when one is killed or quits (the server then draws windows
# itself).
# Nor while an excluded application comes and goes (the windows stay mapped
# and only lose and regain their shape), nor when the compositor goes while
# the overlay is hidden for one.
# The screen is sampled as fast as the X server answers throughout.
#
# NEVER_OPAQUE_STARTS, NEVER_OPAQUE_KILLS and NEVER_OPAQUE_EXCLUSIONS set how
# many of each to run.
source "$(dirname "$0")/harness.sh"
SAMPLER=${LEAFSHADE_SCREEN_SAMPLER:?set LEAFSHADE_SCREEN_SAMPLER to the screen sampler}
STARTS=${NEVER_OPAQUE_STARTS:-4}
KILLS=${NEVER_OPAQUE_KILLS:-4}
EXCLUSIONS=${NEVER_OPAQUE_EXCLUSIONS:-6}
TEST_WINDOW=${LEAFSHADE_TEST_WINDOW:?set LEAFSHADE_TEST_WINDOW to the test window}

harness_start
mkdir -p "$XDG_DATA_HOME/applications"
printf '[Desktop Entry]\nType=Application\nName=Game\nExec=game\n' >"$XDG_DATA_HOME/applications/org.example.Game.desktop"
harness_start_leafshade
# The strongest intensity is the hardest case: the faint overlay then comes
# closest to counting as opaque.
leafshade_do intensity 0.45
leafshade_do on
wait_until "the overlay" has_overlays "${#MONITOR_NAMES[@]}"

# A 128-pixel block in the middle of each monitor.
blocks=()
for i in "${!MONITOR_NAMES[@]}"; do
    blocks+=("$((MONITOR_X[i] + MONITOR_W[i] / 2 - 64)),$((MONITOR_Y[i] + MONITOR_H[i] / 2 - 64)),128,128")
done

paused() { leafshade_stats | grep -q "pause=no-compositor\$"; }
running() { leafshade_stats | grep -q "pause=-\$"; }
now_ms() { date +%s%3N; }

SAMPLES="$HARNESS_DIR/samples"
mkdir -p "$SAMPLES"
sampler_start() {
    rm -f "$SAMPLES/stop"
    SAMPLE_LOG="$SAMPLES/$1.txt"
    harness_spawn "samples/$1.txt" "$SAMPLER" --background 128 --far 32 --stop-file "$SAMPLES/stop" "${blocks[@]}"
    SAMPLER_PID=$LAST_PID
    wait_until "the sampler" test -s "$SAMPLE_LOG"
}
sampler_stop() {
    : >"$SAMPLES/stop"
    wait "$SAMPLER_PID" || fail "the sampler failed: $(cat "$SAMPLE_LOG")"
    harness_forget_pid "$SAMPLER_PID"
}
# Succeeds once every block shows the faint overlay.
all_faint() {
    local i
    for i in "${!blocks[@]}"; do
        [ "$(grep " block $i " "$SAMPLE_LOG" | tail -n 1 | cut -d' ' -f4)" = faint ] || return 1
    done
}
opaque_count() { sed -n 's/^samples [0-9]* opaque \([0-9]*\)$/\1/p' "$SAMPLE_LOG"; }

samples_in() { sed -n 's/^samples \([0-9]*\) .*/\1/p' "$SAMPLE_LOG"; }
# Counts what one sampling saw into the totals of `kind` (start or kill),
# keeping the log of any that saw an opaque frame for the failure report.
tally() {
    local kind=$1
    eval "${kind}_opaque=\$((${kind}_opaque + $(opaque_count)))"
    eval "${kind}_samples=\$((${kind}_samples + $(samples_in)))"
    if grep -q " opaque$" "$SAMPLE_LOG"; then cp "$SAMPLE_LOG" "$HARNESS_DIR/opaque-$(basename "$SAMPLE_LOG")"; fi
}
start_opaque=0 start_samples=0 starts=0 kill_opaque=0 kill_samples=0 exclusion_opaque=0 exclusion_samples=0
delays=()

# Starts the compositor while sampling, until the overlay shows composited.
start_compositor_sampled() {
    sampler_start "start-$((++starts))"
    local started
    started=$(now_ms)
    harness_start_picom
    wait_until "the composited overlay" all_faint
    # A little longer, in case the overlay flickers after first showing.
    sleep 0.5
    sampler_stop
    delays+=("$(($(grep ' faint$' "$SAMPLE_LOG" | tail -n 1 | cut -d' ' -f1) - started))")
    tally start
}

for _ in $(seq "$STARTS"); do
    harness_stop_picom
    wait_until "the pause" paused
    start_compositor_sampled
done

for run in $(seq "$KILLS"); do
    sampler_start "kill-$run"
    wait_until "the overlay on screen" all_faint
    # Killed outright half of the time, asked to quit the other half.
    kill "-$( ((run % 2)) && echo KILL || echo TERM)" "$PICOM_PID"
    wait "$PICOM_PID" 2>/dev/null || true
    harness_forget_pid "$PICOM_PID"
    wait_until "the pause" paused
    wait_until "the windows to go" has_overlays 0
    # Sampled a little longer, in case an opaque frame follows (an absence:
    # nothing to wait for).
    sleep 0.3
    sampler_stop
    tally kill
    start_compositor_sampled
done

# An excluded application in front and gone again, over and over: the
# windows lose their shape and get it back, and are never drawn opaque on
# the way.
"$LEAFSHADE" exclude add org.example.Game
harness_spawn game.out "$TEST_WINDOW" --gtk-id org.example.Game --no-pid
harness_spawn other.out "$TEST_WINDOW" --class other,Other --no-pid
wait_until "the test windows" sh -c "test -s $HARNESS_DIR/game.out && test -s $HARNESS_DIR/other.out"
game=$(head -n 1 "$HARNESS_DIR/game.out") other=$(head -n 1 "$HARNESS_DIR/other.out")
# Clear of the sampled blocks: an opaque window of its own there would count
# as the overlay shown opaque.
xdotool windowmove "$game" 0 0
xdotool windowmove "$other" 0 400
all_clear() {
    local i
    for i in "${!blocks[@]}"; do
        [ "$(grep " block $i " "$SAMPLE_LOG" | tail -n 1 | cut -d' ' -f4)" = clear ] || return 1
    done
}
xdotool windowactivate "$other"
sampler_start exclusions
wait_until "the overlay on screen" all_faint
for _ in $(seq "$EXCLUSIONS"); do
    xdotool windowactivate "$game"
    wait_until "the overlay to leave for the excluded window" all_clear
    xdotool windowactivate "$other"
    wait_until "the overlay back" all_faint
done
sampler_stop
tally exclusion

# The compositor goes while the overlay is hidden for the excluded window,
# and comes back: nothing shows until the excluded window leaves the front,
# and then only composited.
sampler_start hidden-kill
xdotool windowactivate "$game"
wait_until "the overlay to leave for the excluded window" all_clear
harness_stop_picom
wait_until "the pause" paused
xdotool windowactivate "$other"
sleep 0.5
all_clear || fail "the overlay showed without a compositor"
harness_start_picom
wait_until "the composited overlay" all_faint
sleep 0.3
sampler_stop
tally exclusion

echo "compositor starts: $starts, samples: $start_samples, opaque samples: $start_opaque;" \
    "ms from compositor start to overlay shown: ${delays[*]}"
echo "compositors killed or stopped: $KILLS, samples: $kill_samples, opaque samples: $kill_opaque"
echo "excluded application in front and gone: $EXCLUSIONS times, samples: $exclusion_samples, opaque samples: $exclusion_opaque"
[ "$start_opaque" -eq 0 ] || fail "the overlay showed opaque while a compositor started"
[ "$exclusion_opaque" -eq 0 ] || fail "the overlay showed opaque while an excluded application came and went"
[ "$kill_opaque" -eq 0 ] || fail "the overlay showed opaque when the compositor went away"
echo PASS
