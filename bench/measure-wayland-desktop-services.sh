#!/usr/bin/env bash
# Measures the shortcut and the application in front on real Wayland
# compositors, each as the median of several rounds:
#  - sway: a Ctrl+Alt+P typed by wtype, bound with `bindsym ... exec
#    leafshade toggle`, until the overlay is off the screen (screenshots);
#    `swaymsg focus` on an excluded application until the overlay is off the
#    screen;
#  - KWin: a Ctrl+Alt+P pressed through fake input, registered with
#    KGlobalAccel, until the overlay is off the screen; a script focusing an
#    excluded application until the overlay is off the screen; voluntary
#    context switches of the program over an idle period with both services
#    running (the shortcut registered, the window management followed).
# The times are upper bounds: each round of screenshots takes time.
# usage: LEAFSHADE=build/release/src/desktop/leafshade \
#        LEAFSHADE_WAYLAND_TEST_WINDOW=build/release/tests/leafshade-wayland-test-window \
#        LEAFSHADE_FAKE_KEYS=build/release/tests/leafshade-fake-keys \
#        bench/measure-wayland-desktop-services.sh [rounds] [idle seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export ROUNDS=${1:-9} IDLE=${2:-30} HERE=$here

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
export -f median

now_ms() { echo $(($(date +%s%N) / 1000000)); }
export -f now_ms

HARNESS_MONITORS="HEADLESS-1:1280x720+0+0@1" bash -c '
    source "$HERE/../tests/sessions/wayland-harness.sh"
    applications="$HARNESS_DIR/home/.local/share/applications"
    mkdir -p "$applications"
    printf "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n" >"$applications/org.example.Editor.desktop"
    wayland_harness_start
    [ "$(id -u)" -eq 0 ] && chown -R "$WAYLAND_TEST_USER:" "$HARNESS_DIR/home/.local"
    wayland_start_leafshade
    shows() { grim -o HEADLESS-1 -t ppm - | tail -c 3000 | python3 -c "import sys; d = sys.stdin.buffer.read()[-2997:]; sys.exit(0 if any(d[i:i + 3] != d[:3] for i in range(0, len(d), 3)) else 1)"; }
    hidden() { ! shows; }
    swaymsg -q "bindsym Ctrl+Alt+p exec $LEAFSHADE toggle"
    as_user "$LEAFSHADE" exclude add org.example.Editor
    wayland_open_window org.example.Editor
    wayland_open_window org.example.Other
    as_user "$LEAFSHADE" on
    wait_until "the overlay" shows
    keys=() focus=()
    for round in $(seq "$ROUNDS"); do
        start=$(now_ms); as_user wtype -M ctrl -M alt p -m alt -m ctrl; wait_until "off" hidden
        keys+=($(($(now_ms) - start)))
        as_user "$LEAFSHADE" on; wait_until "on" shows
        start=$(now_ms); swaymsg -q "[app_id=\"^org.example.Editor$\"] focus"; wait_until "hidden" hidden
        focus+=($(($(now_ms) - start)))
        swaymsg -q "[app_id=\"^org.example.Other$\"] focus"; wait_until "shown" shows
    done
    echo "sway: chord to overlay off the screen, median $(printf "%s\n" "${keys[@]}" | median) ms (${keys[*]})"
    echo "sway: focus on an excluded application to overlay off the screen, median $(printf "%s\n" "${focus[@]}" | median) ms (${focus[*]})"
'

bash -c '
    source "$HERE/../tests/sessions/kwin-harness.sh"
    applications="$HARNESS_DIR/home/.local/share/applications"
    mkdir -p "$applications"
    printf "[Desktop Entry]\nType=Application\nName=Leafshade\nExec=%s %%u\nX-KDE-Wayland-Interfaces=org_kde_plasma_window_management\n" \
        "$(readlink -f "$(dirname "$LEAFSHADE")/../libexec/leafshade/leafshade")" >"$applications/leafshade.desktop"
    printf "[Desktop Entry]\nType=Application\nName=Keys\nNoDisplay=true\nExec=%s\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n" \
        "$(readlink -f "$LEAFSHADE_FAKE_KEYS")" >"$applications/leafshade-fake-keys.desktop"
    printf "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n" >"$applications/org.example.Editor.desktop"
    # Only folders that exist: the entry catalogue watches the nearest
    # existing parent of a missing one, and the harness folder is busy.
    export XDG_DATA_DIRS=/usr/share
    kwin_require_pixels
    kwin_harness_start 1 1280x720 1
    kwin_start_leafshade
    shows() { kwin_screenshot Virtual-0 "$HARNESS_DIR/shot.rgb" && python3 -c "import sys; d = open(sys.argv[1], \"rb\").read()[-3000:]; sys.exit(0 if any(d[i:i + 3] != d[:3] for i in range(0, len(d), 3)) else 1)" "$HARNESS_DIR/shot.rgb"; }
    hidden() { ! shows; }
    focus() {
        kwin_run_script focus "kwinWindows().forEach(function (w) { if (String(w.resourceClass) === \"$1\") kwinActivate(w); });"
    }
    "$LEAFSHADE" exclude add org.example.Editor
    harness_spawn editor.log "$LEAFSHADE_WAYLAND_TEST_WINDOW" org.example.Editor
    harness_spawn other.log "$LEAFSHADE_WAYLAND_TEST_WINDOW" org.example.Other
    sleep 2
    focus org.example.Other
    "$LEAFSHADE" on
    wait_until "the overlay" shows
    keys=() focused=()
    for round in $(seq "$ROUNDS"); do
        start=$(now_ms); "$LEAFSHADE_FAKE_KEYS" ctrl+alt+p; wait_until "off" hidden
        keys+=($(($(now_ms) - start)))
        "$LEAFSHADE" on; wait_until "on" shows
        start=$(now_ms); focus org.example.Editor; wait_until "hidden" hidden
        focused+=($(($(now_ms) - start)))
        focus org.example.Other; wait_until "shown" shows
    done
    echo "KWin: chord to overlay off the screen, median $(printf "%s\n" "${keys[@]}" | median) ms (${keys[*]})"
    echo "KWin: focus on an excluded application to overlay off the screen, median $(printf "%s\n" "${focused[@]}" | median) ms (${focused[*]})"
    "$LEAFSHADE" status --json | python3 -c "import json, sys; s = json.load(sys.stdin); print(\"KWin: hasGlobalShortcut\", s[\"hasGlobalShortcut\"], \"followsFrontmostApplication\", s[\"followsFrontmostApplication\"])"
    switches() { cat /proc/$LEAFSHADE_PID/task/*/status | sed -n "s/^voluntary_ctxt_switches: *//p" | awk "{ total += \$1 } END { print total }"; }
    before=$(switches); sleep "$IDLE"; after=$(switches)
    echo "KWin: $((after - before)) voluntary context switches in $IDLE s idle with both services (all threads)"
'
