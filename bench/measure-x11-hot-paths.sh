#!/usr/bin/env bash
# Counts and times Leafshade's waits on the X server in its hot paths, under
# Xvfb with openbox and picom and two monitors:
#  - the active window changes between two ordinary windows Leafshade has
#    seen before, and to a window it sees for the first time (a new window
#    the window manager activates as it maps it);
#  - the active window changes to an excluded application (the overlay
#    leaves the screen) and back (it returns);
#  - the overlay is switched off and on;
#  - the intensity changes as a dragged slider changes it, 40 times a
#    second for 5 seconds, and in bursts of ten changes that arrive together
#    (one turn of Leafshade's loop): the waits per change, and the CPU time
#    Leafshade and the X server spent meanwhile.
# For each path: the calls that wait for an answer from the server
# (xcb_wait_for_reply, xcb_request_check), how many of them blocked until
# the server answered (round trips paid), and the time spent in them, on
# Leafshade's main thread and on its other threads (the compositor guard);
# for the exclusion the time from asking the window manager to activate the
# window until the overlay is off (or back on) the screen, as an X client
# sees it. Medians over the rounds. Openbox changes _NET_ACTIVE_WINDOW twice
# for one activation (to none, then to the window), and each change is read.
# The waits are counted by a preloaded library (leafshade-x11-wait-counter).
# usage: LEAFSHADE=build/ci/src/desktop/leafshade \
#        LEAFSHADE_TEST_WINDOW=build/ci/tests/leafshade-test-window \
#        WAIT_COUNTER=build/ci/bench/leafshade-x11-wait-counter.so bench/measure-x11-hot-paths.sh [rounds]
# With HOT_PATHS=intensity only the intensity is measured.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export ROUNDS=${1:-10}
export HOT_PATHS=${HOT_PATHS:-all}
export WAIT_COUNTER=$(realpath "${WAIT_COUNTER:?set WAIT_COUNTER to leafshade-x11-wait-counter.so}")
bash -c '
    source "'"$here"'/../tests/sessions/harness.sh"
    TEST_WINDOW=${LEAFSHADE_TEST_WINDOW:?set LEAFSHADE_TEST_WINDOW}
    harness_start
    mkdir -p "$XDG_DATA_HOME/applications"
    printf "[Desktop Entry]\nType=Application\nName=Game\nExec=game\n" >"$XDG_DATA_HOME/applications/org.example.Game.desktop"
    export X11_WAIT_COUNTS="$HARNESS_DIR/waits"
    LD_PRELOAD="$WAIT_COUNTER" harness_start_leafshade
    leafshade_do on
    wait_until "the overlay" has_overlays 2
    "$LEAFSHADE" exclude add org.example.Game
    harness_spawn game.out "$TEST_WINDOW" --gtk-id org.example.Game --no-pid
    harness_spawn one.out "$TEST_WINDOW" --class one,One --no-pid
    harness_spawn two.out "$TEST_WINDOW" --class two,Two --no-pid
    wait_until "the windows" sh -c "test -s $HARNESS_DIR/game.out && test -s $HARNESS_DIR/one.out && test -s $HARNESS_DIR/two.out"
    game=$(head -n 1 "$HARNESS_DIR/game.out") one=$(head -n 1 "$HARNESS_DIR/one.out") two=$(head -n 1 "$HARNESS_DIR/two.out")
    shown() { [ "$("$TEST_WINDOW" --overlay-state)" = "$1" ]; }
    active_is() { [ "$(xdotool getactivewindow)" = "$1" ]; }

    # "main-calls main-blocked main-ns other-calls other-blocked other-ns"
    counts() { sed -n "s/^main \([0-9]*\) \([0-9]*\) \([0-9]*\) other-threads \([0-9]*\) \([0-9]*\) \([0-9]*\) .*/\1 \2 \3 \4 \5 \6/p" "$X11_WAIT_COUNTS"; }
    # Settles (Leafshade has nothing left to do), then prints the counts.
    settled_counts() { sleep 0.4; counts; }
    difference() { paste -d" " <(tr " " "\n" <<<"$2") <(tr " " "\n" <<<"$1") | awk "{ printf \"%d \", \$1 - \$2 }"; echo; }
    declare -A samples=()
    record() { samples[$1]+="$2"$'\''\n'\''; }
    median() { sort -n | awk "{ v[NR] = \$1 } END { print v[int((NR + 1) / 2)] }"; }
    report() {
        local path=$1 column values
        local -a figures=()
        for column in 1 2 3 4 5 6; do
            figures+=("$(printf "%s" "${samples[$path]}" | sed "/^\$/d" | cut -d" " -f$column | median)")
        done
        printf "%-36s main thread: %s waits, %s blocked, %6.1f us waiting; other threads: %s waits, %s blocked, %6.1f us waiting\n" \
            "$path" "${figures[0]}" "${figures[1]}" "$(awk "BEGIN { print ${figures[2]} / 1000 }")" \
            "${figures[3]}" "${figures[4]}" "$(awk "BEGIN { print ${figures[5]} / 1000 }")"
    }

    paths=()
    if [ "$HOT_PATHS" = all ]; then
    # Ordinary windows, seen before: the first rounds make them known.
    xdotool windowactivate "$one"; wait_until "one in front" active_is "$one"
    xdotool windowactivate "$two"; wait_until "two in front" active_is "$two"
    for i in $(seq 1 "$ROUNDS"); do
        for window in "$one" "$two"; do
            before=$(settled_counts)
            xdotool windowactivate "$window"
            wait_until "the window in front" active_is "$window"
            record "active window changed (known)" "$(difference "$before" "$(settled_counts)")"
        done
    done

    # A window seen for the first time, each round a new one: the window
    # manager makes it the active window as it maps it.
    for i in $(seq 1 "$ROUNDS"); do
        xdotool windowactivate "$two"; wait_until "two in front" active_is "$two"
        before=$(settled_counts)
        harness_spawn "new-$i.out" "$TEST_WINDOW" --class "new$i,New$i" --no-pid
        wait_until "the new window" test -s "$HARNESS_DIR/new-$i.out"
        new=$(head -n 1 "$HARNESS_DIR/new-$i.out")
        wait_until "the new window in front" active_is "$new"
        record "active window changed (new window)" "$(difference "$before" "$(settled_counts)")"
        kill "$LAST_PID"; harness_forget_pid "$LAST_PID"
    done

    # The excluded application and back.
    xdotool windowactivate "$one"; wait_until "the overlay back" shown "2 2"
    xdotool windowactivate "$game"; wait_until "the overlay gone" shown "2 0"
    xdotool windowactivate "$one"; wait_until "the overlay back" shown "2 2"
    hide_times=() show_times=()
    for i in $(seq 1 "$ROUNDS"); do
        before=$(settled_counts)
        hide_times+=("$("$TEST_WINDOW" --time-activation "$game")")
        wait_until "the overlay gone" shown "2 0"
        record "overlay hidden for an exclusion" "$(difference "$before" "$(settled_counts)")"
        before=$(counts)
        show_times+=("$("$TEST_WINDOW" --time-activation "$one" --until-shown)")
        wait_until "the overlay back" shown "2 2"
        record "overlay shown after an exclusion" "$(difference "$before" "$(settled_counts)")"
    done

    # Off and on.
    for i in $(seq 1 "$ROUNDS"); do
        before=$(settled_counts)
        leafshade_do off
        wait_until "the overlay off" has_overlays 0
        record "overlay switched off" "$(difference "$before" "$(settled_counts)")"
        before=$(counts)
        leafshade_do on
        wait_until "the overlay on" shown "2 2"
        record "overlay switched on" "$(difference "$before" "$(settled_counts)")"
    done

    paths+=("active window changed (known)" "active window changed (new window)" \
        "overlay hidden for an exclusion" "overlay shown after an exclusion" \
        "overlay switched off" "overlay switched on")
    fi

    # The intensity, as a slider dragged back and forth sets it: one change
    # every 25 ms, each in a turn of its own, on windows the compositor
    # shows (an ordinary window in front, not the excluded one).
    xdotool windowactivate "$one"
    wait_until "the overlay on the screen" shown "2 2"
    cpu_seconds() { awk -v tick="$(getconf CLK_TCK)" "{ printf \"%.3f\", (\$14 + \$15) / tick }" "/proc/$1/stat"; }
    xvfb_pid=
    for pid in "${HARNESS_PIDS[@]}"; do
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ] && xvfb_pid=$pid
    done
    [ -n "$xvfb_pid" ] || fail "no Xvfb among the harness processes"
    dragger="'"$here"'/tools/drag_intensity.py"
    picom_pid=$PICOM_PID
    settled_counts >/dev/null
    # What the server and the compositor spend with nothing changing, for
    # comparison.
    idle_xvfb=$(cpu_seconds "$xvfb_pid") idle_picom=$(cpu_seconds "$picom_pid")
    sleep 5
    idle_xvfb=$(awk -v a="$idle_xvfb" -v b="$(cpu_seconds "$xvfb_pid")" "BEGIN { printf \"%.2f\", b - a }")
    idle_picom=$(awk -v a="$idle_picom" -v b="$(cpu_seconds "$picom_pid")" "BEGIN { printf \"%.2f\", b - a }")
    before=$(counts)
    leafshade_cpu=$(cpu_seconds "$LEAFSHADE_PID") xvfb_cpu=$(cpu_seconds "$xvfb_pid") picom_cpu=$(cpu_seconds "$picom_pid")
    changes=200
    elapsed=$(/usr/bin/python3 "$dragger" steady "$changes" 0.025)
    leafshade_cpu=$(awk -v a="$leafshade_cpu" -v b="$(cpu_seconds "$LEAFSHADE_PID")" "BEGIN { printf \"%.2f\", b - a }")
    xvfb_cpu=$(awk -v a="$xvfb_cpu" -v b="$(cpu_seconds "$xvfb_pid")" "BEGIN { printf \"%.2f\", b - a }")
    picom_cpu=$(awk -v a="$picom_cpu" -v b="$(cpu_seconds "$picom_pid")" "BEGIN { printf \"%.2f\", b - a }")
    drag=$(difference "$before" "$(settled_counts)")
    per_change() { awk -v n="$changes" -v v="$(cut -d" " -f"$1" <<<"$drag")" -v scale="$2" "BEGIN { printf \"%.2f\", v / n / scale }"; }

    # Bursts: ten changes in one write, read in one turn.
    for i in $(seq 1 "$ROUNDS"); do
        before=$(settled_counts)
        /usr/bin/python3 "$dragger" burst $((i * 10)) 10
        record "intensity burst (10 changes)" "$(difference "$before" "$(settled_counts)")"
    done
    paths+=("intensity burst (10 changes)")

    for path in "${paths[@]}"; do
        report "$path"
    done
    printf "intensity dragged: %d changes in %s s; CPU: Leafshade %s s, Xvfb %s s, picom %s s (5 s idle: Xvfb %s s, picom %s s); per change: main thread %s waits, %s blocked, %s us waiting\n" \
        "$changes" "$elapsed" "$leafshade_cpu" "$xvfb_cpu" "$picom_cpu" "$idle_xvfb" "$idle_picom" \
        "$(per_change 1 1)" "$(per_change 2 1)" "$(per_change 3 1000)"
    if [ "$HOT_PATHS" = all ]; then
    printf "%s\n" "${hide_times[@]}" | sort -n | awk "{ v[NR] = \$1 } END { printf \"activation of the excluded window to overlay off the screen: median %.2f ms, min %.2f ms, max %.2f ms over %d\n\", v[int((NR + 1) / 2)] / 1000, v[1] / 1000, v[NR] / 1000, NR }"
    printf "%s\n" "${show_times[@]}" | sort -n | awk "{ v[NR] = \$1 } END { printf \"activation of another window to overlay back on the screen: median %.2f ms, min %.2f ms, max %.2f ms over %d\n\", v[int((NR + 1) / 2)] / 1000, v[1] / 1000, v[NR] / 1000, NR }"
    fi
'
