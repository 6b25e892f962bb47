#!/usr/bin/env bash
# A compositor that unredirects the screen under a full-screen window (picom's
# --unredir-if-possible) composites nothing until a window it would paint
# maps on top. The overlay is switched on while such a window is in front,
# or just after it closed, round after round: every time it shows, drawn by
# the compositor (the screen is sampled throughout: faint, never opaque).
HARNESS_MONITORS="ONLY:1920x1080+0+0@1"
HARNESS_PICOM_OPTIONS=--unredir-if-possible
source "$(dirname "$0")/harness.sh"
harness_start
harness_start_leafshade
SAMPLER=${LEAFSHADE_SCREEN_SAMPLER:?set LEAFSHADE_SCREEN_SAMPLER to the screen sampler}
rounds=${UNREDIRECTED_ROUNDS:-50}

open_full_screen() {
    : >"$HARNESS_DIR/full.log"
    # The root's gray, so the screen looks the same with the window or
    # without, and the overlay shows as faint over both.
    harness_spawn full.log "$LEAFSHADE_TEST_WINDOW" --title "Full screen" --fullscreen --gray 128
    FULL_PID=$LAST_PID
    wait_until "the full-screen window" grep -q . "$HARNESS_DIR/full.log"
    FULL_WINDOW=$(xdotool search --onlyvisible --name '^Full screen$' | head -n 1)
    # openbox frames it; the frame is what the compositor redirects.
    FULL_FRAME=$(top_level_of "$FULL_WINDOW")
    wait_until "the compositor to unredirect the full-screen window" unredirected
}

# The top-level window (the window manager's frame) holding `window`.
top_level_of() {
    local window=$1 parent root
    root=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
    while :; do
        parent=$(xwininfo -tree -id "$window" | sed -n 's/^  Parent window id: \(0x[0-9a-f]*\).*/\1/p')
        [ -n "$parent" ] || fail "no parent for window $window"
        ((parent == root)) && break
        window=$parent
    done
    printf '%s\n' "$window"
}

unredirected() { ! "$LEAFSHADE_TEST_WINDOW" --is-composited "$FULL_FRAME"; }

close_full_screen() {
    kill "$FULL_PID"
    wait "$FULL_PID" 2>/dev/null || true
    harness_forget_pid "$FULL_PID"
}

# The screen in a block in the middle, sampled as fast as the server answers
# from the first round to the last.
SAMPLES="$HARNESS_DIR/samples.txt"
harness_spawn samples.txt "$SAMPLER" --background 128 --far 32 --stop-file "$HARNESS_DIR/stop" 896,476,128,128
SAMPLER_PID=$LAST_PID
wait_until "the sampler" test -s "$SAMPLES"
looks() { [ "$(grep " block 0 " "$SAMPLES" | tail -n 1 | cut -d' ' -f4)" = "$1" ]; }

# On the screen, and drawn faint, within a few seconds; the fault this
# guards against left the overlay waiting for good (paused after five
# seconds).
shows_in_time() {
    local deadline=$((SECONDS + 4))
    until overlays_on_screen 1 && looks faint; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.02
    done
}

misses=0
started=$SECONDS
open_full_screen
for ((round = 1; round <= rounds; round++)); do
    if ((round % 2)); then
        when="while a full-screen window is unredirected"
        "$LEAFSHADE" on >/dev/null
    else
        when="just after the full-screen window closed"
        close_full_screen
        "$LEAFSHADE" on >/dev/null
    fi
    if ! shows_in_time; then
        misses=$((misses + 1))
        echo "round $round, $when: no overlay on the screen ($(leafshade_stats))" >&2
    else
        overlay=$(overlay_windows | cut -d' ' -f1)
        "$LEAFSHADE_TEST_WINDOW" --is-composited "$overlay" ||
            fail "round $round, $when: the overlay shows but the compositor does not have it"
    fi
    "$LEAFSHADE" off >/dev/null
    wait_until "the overlay to go" has_overlays 0
    wait_until "the screen to clear" looks clear
    # With the overlay gone the compositor unredirects again, so each round
    # starts where the last one did.
    if ((round % 2)); then
        wait_until "the compositor to unredirect again" unredirected
    else
        open_full_screen
    fi
done
: >"$HARNESS_DIR/stop"
wait "$SAMPLER_PID" || fail "the sampler failed"
harness_forget_pid "$SAMPLER_PID"
summary=$(tail -n 1 "$SAMPLES")
echo "$rounds rounds in $((SECONDS - started)) s, $misses without the overlay; screen $summary"
[ "${summary##* opaque }" -eq 0 ] || fail "the overlay showed opaque: $summary"
[ "$misses" -eq 0 ] || fail "$misses of $rounds rounds left no overlay on the screen"
echo PASS
