# Desktop test harness: a private X server with several monitors, a window
# manager, a compositor and a running Leafshade, all torn down on exit.
#
# Source it from a test script, then call harness_start. Everything the
# harness starts is stopped by its own process id when the script exits.
#
#   harness_start                 Xvfb + monitors + openbox + picom
#   harness_start_leafshade       the program, once it answers (again after it
#                                 ended, for a fresh one; the panel window it
#                                 opens at start is closed unless
#                                 HARNESS_KEEP_PANEL is set)
#   leafshade_do <request>        carry out a request: on, off, intensity V,
#                                 next-preset, dump-tile SCALE PATH
#   leafshade_stats               print "renders=<n> windows=<n> pause=<reason code>"
#   leafshade_ask <request>       the same, printing the answer (stats, focus,
#                                 dump-tile's "tile=<edge>")
#   wait_until <what> <command>   poll a command until it succeeds (or fail)
#   fake_portal_start [option...] tests/sessions/fake_portal.py on the session
#                                 bus, its calls logged in portal-calls.log
#                                 (again after it ended, for a fresh one)
#   fake_portal_do <Method> [arg...]  ask the fake portal to act (Press, ...)
#
# picom takes the options in HARNESS_PICOM_OPTIONS besides its own.
# Monitors come from HARNESS_MONITORS, a list of NAME:WxH+X+Y@scale; the
# default is two 1920x1080 monitors side by side, the second at scale 1.5.
# Nothing here depends on the machine being fast: every wait polls with a
# generous limit (HARNESS_TIMEOUT seconds, 60 by default).

set -euo pipefail

HARNESS_TIMEOUT=${HARNESS_TIMEOUT:-60}
HARNESS_MONITORS=${HARNESS_MONITORS:-"LEFT:1920x1080+0+0@1 RIGHT:1920x1080+1920+0@1.5"}
HARNESS_PIDS=()
HARNESS_DIR=$(mktemp -d "${TMPDIR:-/tmp}/leafshade-test.XXXXXX")
LEAFSHADE=${LEAFSHADE:?set LEAFSHADE to the leafshade binary}

fail() {
    echo "FAIL: $*" >&2
    # Findings a test kept along the way (comparisons and the like).
    for found in "$HARNESS_DIR"/*.txt; do
        [ -f "$found" ] && cat "$found" >&2
    done
    if [ -f "$HARNESS_DIR/leafshade.log" ]; then
        echo "--- leafshade log" >&2
        tail -n 40 "$HARNESS_DIR/leafshade.log" >&2
    fi
    exit 1
}

# Polls `command...` every 0.2 s until it succeeds; fails the test after
# HARNESS_TIMEOUT seconds with a message naming `what`.
wait_until() {
    local what=$1
    shift
    local deadline=$((SECONDS + HARNESS_TIMEOUT))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || fail "timed out waiting for $what"
        sleep 0.2
    done
}

harness_stop() {
    local status=$?
    # A Leafshade the test started in the background is not among the
    # spawned processes: ended first, so it does not outlive its X server and
    # answer on the display's address when a later test's server gets the
    # same number.
    if [ -n "${LEAFSHADE:-}" ] && [ -n "${DISPLAY:-}" ] && [ -x "$LEAFSHADE" ]; then
        local lingering
        lingering=$(timeout 3 "$LEAFSHADE" status --json 2>/dev/null |
            /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin).get("pid", ""))' 2>/dev/null || true)
        if [ -n "$lingering" ] && kill -0 "$lingering" 2>/dev/null; then
            kill "$lingering" 2>/dev/null || true
            for _ in $(seq 50); do kill -0 "$lingering" 2>/dev/null || break; sleep 0.1; done
        fi
    fi
    # Newest first, each by its own id.
    for ((i = ${#HARNESS_PIDS[@]} - 1; i >= 0; i--)); do
        kill "${HARNESS_PIDS[i]}" 2>/dev/null || true
    done
    for pid in "${HARNESS_PIDS[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    # A document portal that a test's bus started (with the desktop portal)
    # keeps its store mounted in the runtime folder; unmounted, it ends.
    if [ -n "${XDG_RUNTIME_DIR:-}" ] && mountpoint -q "$XDG_RUNTIME_DIR/doc" 2>/dev/null; then
        fusermount -u "$XDG_RUNTIME_DIR/doc" 2>/dev/null || umount "$XDG_RUNTIME_DIR/doc" 2>/dev/null || true
    fi
    # A store still busy on a loaded machine is let go lazily: the folder
    # must go whatever the test's outcome.
    if [ -n "${XDG_RUNTIME_DIR:-}" ] && mountpoint -q "$XDG_RUNTIME_DIR/doc" 2>/dev/null; then
        fusermount -u -z "$XDG_RUNTIME_DIR/doc" 2>/dev/null || umount -l "$XDG_RUNTIME_DIR/doc" 2>/dev/null || true
    fi
    rm -rf "$HARNESS_DIR" || echo "harness: could not remove $HARNESS_DIR" >&2
    exit $status
}
trap harness_stop EXIT

# Runs a program in the background and remembers its id for the teardown.
harness_spawn() {
    local log=$1
    shift
    "$@" >>"$HARNESS_DIR/$log" 2>&1 &
    HARNESS_PIDS+=($!)
    LAST_PID=$!
}

harness_forget_pid() {
    local gone=$1 kept=()
    for pid in "${HARNESS_PIDS[@]}"; do
        [ "$pid" = "$gone" ] || kept+=("$pid")
    done
    HARNESS_PIDS=("${kept[@]}")
}

# Parses HARNESS_MONITORS into parallel arrays.
harness_parse_monitors() {
    MONITOR_NAMES=() MONITOR_W=() MONITOR_H=() MONITOR_X=() MONITOR_Y=() MONITOR_SCALE=()
    local entry name geometry scale
    for entry in $HARNESS_MONITORS; do
        name=${entry%%:*}
        geometry=${entry#*:}
        scale=${geometry#*@}
        geometry=${geometry%@*}
        [[ $geometry =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "bad monitor entry $entry"
        MONITOR_NAMES+=("$name") MONITOR_W+=("${BASH_REMATCH[1]}") MONITOR_H+=("${BASH_REMATCH[2]}")
        MONITOR_X+=("${BASH_REMATCH[3]}") MONITOR_Y+=("${BASH_REMATCH[4]}") MONITOR_SCALE+=("$scale")
    done
}

harness_start_x() {
    harness_parse_monitors
    local width=0 height=0 i
    for i in "${!MONITOR_NAMES[@]}"; do
        ((MONITOR_X[i] + MONITOR_W[i] > width)) && width=$((MONITOR_X[i] + MONITOR_W[i]))
        ((MONITOR_Y[i] + MONITOR_H[i] > height)) && height=$((MONITOR_Y[i] + MONITOR_H[i]))
    done
    # -displayfd picks a free display number, so tests can run side by side.
    local fifo="$HARNESS_DIR/displayfd"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -noreset -nolisten tcp +extension RANDR +extension Composite \
        -screen 0 "${width}x${height}x24" 3>"$fifo" >>"$HARNESS_DIR/xvfb.log" 2>&1 &
    HARNESS_PIDS+=($!)
    local number
    read -r -t "$HARNESS_TIMEOUT" number <"$fifo" || fail "Xvfb did not start"
    export DISPLAY=":$number"
    wait_until "the X server" xdpyinfo

    # One monitor takes over the server's only output, the others are
    # virtual; physical sizes keep 96 dpi so only the scale factors differ.
    local output="screen" scales=""
    for i in "${!MONITOR_NAMES[@]}"; do
        local mmw=$((MONITOR_W[i] * 254 / 960)) mmh=$((MONITOR_H[i] * 254 / 960))
        xrandr --setmonitor "${MONITOR_NAMES[i]}" \
            "${MONITOR_W[i]}/${mmw}x${MONITOR_H[i]}/${mmh}+${MONITOR_X[i]}+${MONITOR_Y[i]}" "$output" >/dev/null
        output=none
        scales+="${scales:+;}${MONITOR_NAMES[i]}=${MONITOR_SCALE[i]}"
    done
    export QT_SCREEN_SCALE_FACTORS="$scales"
    # A known, plain background for screenshots, as a root pixmap too, which
    # a compositor paints the desktop from.
    xsetroot -solid '#808080'
    if [ -x "${LEAFSHADE_TEST_WINDOW:-}" ]; then
        "$LEAFSHADE_TEST_WINDOW" --root-gray 128 || fail "could not set the root pixmap"
    fi
}

harness_start_openbox() {
    harness_spawn openbox.log openbox --sm-disable
    wait_until "openbox" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
}

picom_is_running() {
    xwininfo -root -children | grep -q '("picom" "picom")'
}

harness_start_picom() {
    # HARNESS_PICOM_OPTIONS adds options (--unredir-if-possible, say).
    # shellcheck disable=SC2086
    harness_spawn picom.log picom --backend xrender --config /dev/null ${HARNESS_PICOM_OPTIONS:-}
    PICOM_PID=$LAST_PID
    wait_until "picom" picom_is_running
}

harness_stop_picom() {
    kill "$PICOM_PID"
    wait "$PICOM_PID" 2>/dev/null || true
    harness_forget_pid "$PICOM_PID"
    wait_until "picom to exit" sh -c '! xwininfo -root -children | grep -q "(\"picom\" \"picom\")"'
}

harness_start() {
    # Commands start Leafshade in the foreground here, as a child the
    # harness can stop; the detached start is tested on its own.
    export LEAFSHADE_FOREGROUND=1
    # Private folders: nothing of the user's is read or written.
    export HOME="$HARNESS_DIR/home"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
    export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
    export XDG_RUNTIME_DIR="$HARNESS_DIR/runtime"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    # Plain openbox is no desktop whose own settings Leafshade names.
    unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM XDG_CURRENT_DESKTOP
    harness_start_x
    harness_start_openbox
    harness_start_picom
}

harness_start_leafshade() {
    harness_spawn leafshade.log "$LEAFSHADE" "$@"
    LEAFSHADE_PID=$LAST_PID
    leafshade_wait_until_it_answers
    # With no tray on this desktop Leafshade opens its panel as a window a
    # moment after start. Tests of the overlay want the desktop to
    # themselves: close it as a user would (Leafshade keeps running). Tests
    # of the panel set HARNESS_KEEP_PANEL.
    if [ -z "${HARNESS_KEEP_PANEL:-}" ]; then
        wait_until "the panel window of the start" panel_window_is_shown
        wmctrl -c Leafshade
        wait_until "the panel window to close" sh -c '! xdotool search --onlyvisible --name "^Leafshade\$"'
    fi
}

panel_window_is_shown() {
    xdotool search --onlyvisible --name '^Leafshade$' >/dev/null
}

# The test requests travel on the program's instance socket, as the
# commands' do (tests/sessions/leafshade_request.py), sent as the user the
# program runs as (AS_USER, where a harness sets it): only that user's
# processes are served.
leafshade_request() {
    ${AS_USER[@]+"${AS_USER[@]}"} /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/leafshade_request.py" "$@"
}

# The request a test's words name, as leafshade_request's arguments.
leafshade_request_words() {
    case $1 in
    on | off) LEAFSHADE_REQUEST=("overlay.$1") ;;
    intensity) LEAFSHADE_REQUEST=(overlay.intensity "$2") ;;
    next-preset) LEAFSHADE_REQUEST=(test.nextPreset) ;;
    dump-tile) LEAFSHADE_REQUEST=(test.dumpTile "$2" "$3") ;;
    stats) LEAFSHADE_REQUEST=(test.stats) ;;
    focus) LEAFSHADE_REQUEST=(test.focus) ;;
    panel) LEAFSHADE_REQUEST=(test.panel) ;;
    close-panel) LEAFSHADE_REQUEST=(test.closePanel) ;;
    *) fail "no such test request: $*" ;;
    esac
}

# Prints the answer to the request the words name (given as one word or
# several).
leafshade_ask() {
    kill -0 "$LEAFSHADE_PID" 2>/dev/null || fail "leafshade is not running"
    # shellcheck disable=SC2048,SC2086 # "intensity 0.2" as one argument too
    leafshade_request_words $*
    leafshade_request "${LEAFSHADE_REQUEST[@]}" || fail "leafshade did not carry out $*"
}

leafshade_do() {
    leafshade_ask "$@" >/dev/null
}

# The program answers once its state is built; until it listens, the
# request finds no socket.
leafshade_answers() {
    kill -0 "$LEAFSHADE_PID" 2>/dev/null || fail "leafshade ended at start"
    leafshade_request test.stats >/dev/null
}

leafshade_wait_until_it_answers() {
    wait_until "leafshade to answer" leafshade_answers
}

# Starts tests/sessions/fake_portal.py on the session bus (again after it
# ended, for a fresh one) and waits until it has taken the portal's name.
fake_portal_start() {
    local before
    before=$(grep -c "^ready$" "$HARNESS_DIR/portal-calls.log" 2>/dev/null || true)
    harness_spawn portal.log /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/fake_portal.py" \
        "$HARNESS_DIR/portal-keys.json" "$HARNESS_DIR/portal-calls.log" "$@"
    FAKE_PORTAL_PID=$LAST_PID
    wait_until "the fake portal" sh -c "[ \"\$(grep -c '^ready\$' '$HARNESS_DIR/portal-calls.log')\" -gt ${before:-0} ]"
}

# Calls a method of the fake portal's test interface (Press, ...), which
# makes it act as the real portal would.
fake_portal_do() {
    dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop /org/leafshade/test \
        "org.leafshade.test.FakePortal.$@" >/dev/null || fail "the fake portal did not take $*"
}

# Asks for one fresh "renders=<n> windows=<n> pause=<reason>" line and prints
# it.
leafshade_stats() { leafshade_ask stats; }

leafshade_render_count() {
    leafshade_stats | sed -n 's/^renders=\([0-9]*\) .*/\1/p'
}

# How many overlay windows the program has made so far; each rebuild makes
# one per monitor.
leafshade_windows_made() {
    leafshade_stats | sed -n 's/^renders=[0-9]* windows=\([0-9]*\) .*/\1/p'
}

# "<id> <width>x<height>+<x>+<y>" for each overlay window, topmost first.
overlay_windows() {
    xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) "Leafshade overlay".*  \([0-9]*x[0-9]*+[0-9-]*+[0-9-]*\)  .*/\1 \2/p'
}

overlay_count() {
    overlay_windows | wc -l
}

# Succeeds when exactly `n` overlay windows exist.
has_overlays() {
    [ "$(overlay_count)" -eq "$1" ]
}

# Succeeds when the overlay window `id` is on the screen: mapped, with a
# bounding shape that is not empty. Leafshade takes a window off the screen
# for an excluded application by emptying its shape; it stays mapped.
overlay_is_on_screen() {
    local info
    info=$(xwininfo -shape -id "$1" 2>/dev/null) || return 1
    grep -q "Map State: IsViewable" <<<"$info" && ! grep -q "Window shape extents:  0x0+" <<<"$info"
}

# How many overlay windows are on the screen.
overlays_on_screen_count() {
    local id
    for id in $(overlay_windows | cut -d' ' -f1); do
        overlay_is_on_screen "$id" && echo "$id"
    done | wc -l
}

overlays_on_screen() { [ "$(overlays_on_screen_count)" -eq "$1" ]; }

# Opens an xev window at the given geometry that logs the events it gets to
# $HARNESS_DIR/<name>.events, waits until the window manager shows it, and
# sets TARGET_WINDOW to its client window id.
harness_open_target() {
    local name=$1 geometry=$2
    xev -name "$name" -geometry "$geometry" -event button -event keyboard \
        >"$HARNESS_DIR/$name.events" 2>&1 &
    HARNESS_PIDS+=($!)
    wait_until "the window $name" sh -c "xdotool search --onlyvisible --name '^$name\$'"
    TARGET_WINDOW=$(xdotool search --onlyvisible --name "^$name\$" | head -n 1)
}

# The top-level windows of the screen, topmost first.
top_level_windows() {
    xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'
}

# The child of the root that holds `window` (its window manager frame, or the
# window itself when it has none).
top_level_of() {
    local window=$1 parent root
    root=$(xwininfo -root | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\) .*/\1/p')
    while :; do
        parent=$(xwininfo -tree -id "$window" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
        [ -n "$parent" ] || return 1
        [ "$((parent))" -ne "$((root))" ] || break
        window=$parent
    done
    printf '0x%x\n' "$((window))"
}

# Succeeds when `window` is the topmost mapped top-level window on screen
# apart from the overlay's own (window managers keep mapped helper windows
# off screen, above everything).
is_topmost_besides_overlay() {
    local frame overlays id geometry w h x y
    frame=$(top_level_of "$1") || return 1
    overlays=$(overlay_windows | cut -d' ' -f1)
    while read -r id geometry; do
        grep -qx "$id" <<<"$overlays" && continue
        [[ $geometry =~ ^([0-9]+)x([0-9]+)\+(-?[0-9]+)\+(-?[0-9]+)$ ]] || continue
        w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
        ((x + w > 0 && y + h > 0)) || continue
        xwininfo -id "$id" | grep -q "Map State: IsViewable" || continue
        [ "$((id))" -eq "$((frame))" ]
        return
    done < <(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*  \([0-9]*x[0-9]*+[0-9-]*+[0-9-]*\)  .*/\1 \2/p')
    return 1
}

# Succeeds when every overlay window sits above every other mapped top-level
# window (the compositor's own overlay aside, which is not in the tree).
overlays_on_top() {
    local ids overlays expected
    overlays=$(overlay_windows | cut -d' ' -f1)
    [ -n "$overlays" ] || return 1
    # Mapped windows only, in stacking order, topmost first.
    ids=$(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p' | while read -r id; do
        xwininfo -id "$id" | grep -q "Map State: IsViewable" && echo "$id"
    done)
    expected=$(head -n "$(wc -l <<<"$overlays")" <<<"$ids")
    [ "$(sort <<<"$expected")" = "$(sort <<<"$overlays")" ]
}
