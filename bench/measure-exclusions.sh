#!/usr/bin/env bash
# Measures the excluded-application path under Xvfb, openbox and picom:
#  - the time from asking the window manager to activate an excluded window
#    to every overlay window being off the screen (its shape emptied), as an
#    X client sees it (window manager, X server and Leafshade together), over
#    several activations;
#  - voluntary context switches of all Leafshade's threads over an idle
#    period with the active window followed (target: none to speak of; the
#    workspace only wakes for X events).
# usage: LEAFSHADE=build/ci/src/desktop/leafshade \
#        LEAFSHADE_TEST_WINDOW=build/ci/tests/leafshade-test-window bench/measure-exclusions.sh [idle seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export IDLE=${1:-60}
bash -c '
    source "'"$here"'/../tests/sessions/harness.sh"
    TEST_WINDOW=${LEAFSHADE_TEST_WINDOW:?set LEAFSHADE_TEST_WINDOW}
    harness_start
    mkdir -p "$XDG_DATA_HOME/applications"
    printf "[Desktop Entry]\nType=Application\nName=Game\nExec=game\n" >"$XDG_DATA_HOME/applications/org.example.Game.desktop"
    harness_start_leafshade
    leafshade_do on
    wait_until "the overlay" has_overlays 2
    "$LEAFSHADE" exclude add org.example.Game
    harness_spawn game.out "$TEST_WINDOW" --gtk-id org.example.Game --no-pid
    harness_spawn other.out "$TEST_WINDOW" --class other,Other --no-pid
    wait_until "the windows" sh -c "test -s $HARNESS_DIR/game.out && test -s $HARNESS_DIR/other.out"
    game=$(head -n 1 "$HARNESS_DIR/game.out") other=$(head -n 1 "$HARNESS_DIR/other.out")
    samples=()
    for i in $(seq 1 10); do
        xdotool windowactivate "$other"
        wait_until "the overlay back" overlays_on_screen 2
        sleep 0.3
        samples+=("$("$TEST_WINDOW" --time-activation "$game")")
        wait_until "the overlay gone" overlays_on_screen 0
    done
    printf "%s\n" "${samples[@]}" | sort -n | awk "{ v[NR] = \$1 } END { printf \"activation to overlay off the screen: median %.2f ms, min %.2f ms, max %.2f ms over %d activations\n\", v[int((NR + 1) / 2)] / 1000, v[1] / 1000, v[NR] / 1000, NR }"
    switches() { cat /proc/$LEAFSHADE_PID/task/*/status | sed -n "s/^voluntary_ctxt_switches: *//p" | awk "{ total += \$1 } END { print total }"; }
    sleep 2
    before=$(switches)
    sleep "$IDLE"
    after=$(switches)
    echo "idle with the active window followed: $((after - before)) voluntary context switches in $IDLE s (all threads)"
'
