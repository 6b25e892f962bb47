#!/usr/bin/env bash
# What the Wayland overlay costs the compositor, held against plain
# layer-shell clients (bench/tools/LayerClient.cpp):
#  - sway (pixman): CPU time the compositor spends per composed frame while
#    a bottom-layer client redraws both outputs (two 1920x1080 outputs at
#    scale 1) at every frame, with nothing above it, with the minimal client
#    (one output-sized buffer of the same tile at the same intensity) and
#    with the overlay; target: the overlay at most 1.05 times the minimal
#    client. Printed as the total per frame and as the part above the
#    redraw alone; rounds alternate, medians are shown.
#  - KWin (virtual back end, or KWin 6 without a GPU on an X server, two
#    1920x1080-pixel outputs at scale 1.5): the
#    compositor's resident memory gained with the overlay on, against the
#    floor (one tile stretched over each output) and the minimal client;
#    each on a KWin of its own; target: the overlay at most 1 MB per output
#    above the floor.
# usage: LEAFSHADE=build/release/src/desktop/leafshade \
#        LEAFSHADE_WAYLAND_TEST_WINDOW=build/release/tests/leafshade-wayland-test-window \
#        LAYER_CLIENT=build/release/bench/leafshade-layer-client \
#        bench/measure-wayland-share.sh [sway|kwin] [seconds per sway phase] [rounds]
# Run as root or as a user sway accepts; see tests/sessions/wayland-harness.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
which=${1:-all}
seconds=${2:-8}
rounds=${3:-3}
export LAYER_CLIENT=${LAYER_CLIENT:?set LAYER_CLIENT to the leafshade-layer-client binary}

measure_sway() {
    HARNESS_MONITORS="HEADLESS-1:1920x1080+0+0@1 HEADLESS-2:1920x1080+1920+0@1" \
        SECONDS_PER_PHASE=$seconds ROUNDS=$rounds HERE=$here bash -c '
        source "$HERE/../tests/sessions/wayland-harness.sh"
        wayland_harness_start
        wayland_start_leafshade
        mkdir -p "$HARNESS_DIR/bin"
        install -m 755 "$LAYER_CLIENT" "$HARNESS_DIR/bin/layer-client"
        tile="$WAYLAND_SHARED_DIR/tile.rgba"
        # Answered once the tile is written.
        leafshade_do dump-tile 1 "$tile"
        leafshade_do intensity 0.45

        counter="$WAYLAND_SHARED_DIR/frames"
        as_user_command
        harness_spawn redraw.log "${AS_USER[@]}" "$HARNESS_DIR/bin/layer-client" redraw "$counter"
        wait_until "the redrawing client" test -s "$counter"
        sleep 2

        cpu_ns() { cat /proc/$SWAY_PID/task/*/schedstat | awk "{ total += \$1 } END { printf \"%.0f\", total }"; }
        frames() { tr -d " \n" <"$counter"; }
        # Nanoseconds of compositor CPU per composed frame over one phase.
        phase() {
            sleep 1
            local c0 f0 c1 f1
            c0=$(cpu_ns) f0=$(frames)
            sleep "$SECONDS_PER_PHASE"
            c1=$(cpu_ns) f1=$(frames)
            echo $(( (c1 - c0) / (f1 - f0) ))
        }
        shown() {
            local name
            for name in "${MONITOR_NAMES[@]}"; do
                grim -o "$name" -t ppm - | tail -c 3000 |
                    python3 -c "import sys; d = sys.stdin.buffer.read(); sys.exit(0 if len(set(d)) > 8 else 1)" || return 1
            done
        }
        plain() { ! shown; }
        : >"$HARNESS_DIR/redraw" >"$HARNESS_DIR/minimal" >"$HARNESS_DIR/overlay"
        for round in $(seq "$ROUNDS"); do
            phase >>"$HARNESS_DIR/redraw"
            as_user_command
            harness_spawn minimal.log "${AS_USER[@]}" "$HARNESS_DIR/bin/layer-client" full "$tile" 0.45
            minimal=$LAST_PID
            wait_until "the minimal client shown" shown
            phase >>"$HARNESS_DIR/minimal"
            kill "$minimal"; wait "$minimal" 2>/dev/null || true; harness_forget_pid "$minimal"
            wait_until "the minimal client gone" plain
            leafshade_do on
            wait_until "the overlay shown" shown
            phase >>"$HARNESS_DIR/overlay"
            leafshade_do off
            wait_until "the overlay gone" plain
        done
        median() { sort -n "$1" | awk "{ v[NR] = \$1 } END { print v[int((NR + 1) / 2)] }"; }
        r=$(median "$HARNESS_DIR/redraw") m=$(median "$HARNESS_DIR/minimal") o=$(median "$HARNESS_DIR/overlay")
        echo "sway $(sway --version | sed -n "s/^sway version //p"), 2 x 1920x1080 at 1, pixman, $ROUNDS rounds of $SECONDS_PER_PHASE s:"
        echo "  per frame: redraw alone $((r / 1000)) us, with the minimal client $((m / 1000)) us, with the overlay $((o / 1000)) us"
        echo "  rounds (us): redraw $(tr "\n" " " <"$HARNESS_DIR/redraw" | awk "{ for (i = 1; i <= NF; i++) printf \"%d \", \$i / 1000 }")| minimal $(tr "\n" " " <"$HARNESS_DIR/minimal" | awk "{ for (i = 1; i <= NF; i++) printf \"%d \", \$i / 1000 }")| overlay $(tr "\n" " " <"$HARNESS_DIR/overlay" | awk "{ for (i = 1; i <= NF; i++) printf \"%d \", \$i / 1000 }")"
        python3 -c "import sys; r, m, o = map(int, sys.argv[1:]); print(f\"  overlay / minimal client: {o / m:.3f} in total, {(o - r) / max(1, m - r):.3f} of the part above the redraw (target 1.05)\")" "$r" "$m" "$o"
    '
}

# One KWin: Leafshade started with the overlay off, then `what` shown; the
# compositor's memory before and after, in kB.
measure_kwin_one() {
    WHAT=$1 HERE=$here bash -c '
        source "$HERE/../tests/sessions/kwin-harness.sh"
        kwin_require_pixels
        kwin_harness_start 2 1280x720 1.5
        KWIN_PID=$LAST_PID
        kwin_start_leafshade
        tile="$HARNESS_DIR/tile.rgba"
        # Answered once the tile is written.
        leafshade_do dump-tile 1.5 "$tile"
        leafshade_do intensity 0.45
        shown() {
            kwin_screenshot Virtual-0 "$HARNESS_DIR/shot.rgb" >/dev/null &&
                python3 -c "import sys; d = open(sys.argv[1], \"rb\").read()[-30000:]; sys.exit(0 if len(set(d)) > 8 else 1)" "$HARNESS_DIR/shot.rgb"
        }
        # Settle: the panel opens (no status area here) and is closed again.
        sleep 8
        rss() { sed -n "s/^$1:[[:space:]]*\([0-9]*\) kB/\1/p" /proc/$KWIN_PID/status; }
        rss0=$(rss VmRSS) anon0=$(rss RssAnon) shmem0=$(rss RssShmem)
        case $WHAT in
            overlay) leafshade_do on ;;
            *) LAYER_CLIENT_SCALE=1.5 harness_spawn client.log "$LAYER_CLIENT" "$WHAT" "$tile" 0.45 ;;
        esac
        wait_until "$WHAT shown" shown
        sleep 5
        echo "gained $(( $(rss VmRSS) - rss0 )) $(( $(rss RssAnon) - anon0 )) $(( $(rss RssShmem) - shmem0 ))"
    ' | sed -n "s/^gained //p"
}

measure_kwin() {
    local what line
    echo "KWin $(dpkg-query -W -f '${Version}' kwin-wayland 2>/dev/null), 2 outputs of 1920x1080 pixels at 1.5: compositor memory gained (kB; RSS = anonymous + shared + file)"
    for what in stretched full overlay; do
        line=$(measure_kwin_one "$what")
        read -r rss anon shmem <<<"$line"
        printf '  %-9s RSS %+6d, anonymous %+6d, shared %+6d\n' "$what" "$rss" "$anon" "$shmem"
        eval "gain_$what=$rss"
    done
    # shellcheck disable=SC2154 # set through eval above
    python3 -c "import sys; f, o = map(int, sys.argv[1:]); print(f\"  overlay above the floor: {(o - f) / 2 / 1024:.1f} MB per output (target 1)\")" \
        "$gain_stretched" "$gain_overlay"
}

case $which in
    sway) measure_sway ;;
    kwin) measure_kwin ;;
    *) measure_sway; measure_kwin ;;
esac
