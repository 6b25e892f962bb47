#!/usr/bin/env bash
# What the Wayland overlay asks of a compositor, read from one that logs
# every request (leafshade-wayland-recorder) instead of drawing:
#   - one layer surface per output, on the overlay layer, never taking the
#     keyboard or the pointer;
#   - the intensity is in the buffers' pixels, even where the compositor
#     offers the alpha modifier: an intensity change makes new buffers, one
#     per size of square, with the pixels scaled, and renders nothing;
#   - outputs that go and come take their layer surfaces with them;
#   - with fractional scale, each square shows the tile rendered at the
#     output's scale, one tile in logical units wide;
#   - the squares cover each output and stop at its edges: those cut by
#     the top or right edge show only the tile's part that is on screen.
# No sway here: the recorder is the whole desktop, so this runs as root, and
# the toolkit's panel connects to it too (its requests are logged under
# another client number and left out).
source "$(dirname "$0")/harness.sh"
LEAFSHADE_WAYLAND_RECORDER=${LEAFSHADE_WAYLAND_RECORDER:?set LEAFSHADE_WAYLAND_RECORDER to the recorder binary}
# The overlay's tile is this many logical units wide at every scale.
TILE_POINTS=256
# The alpha modifier's factor for fully opaque: the squares never set another.
FULL_FACTOR=4294967295

export LEAFSHADE_FOREGROUND=1 XDG_RUNTIME_DIR="$HARNESS_DIR/runtime"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM
RUNS=0

# Starts the recorder with the given arguments (flags and --output NAME:WxH@S
# entries), then Leafshade on it, in fresh folders of their own.
recorder_start() {
    RUNS=$((RUNS + 1))
    RUN="$HARNESS_DIR/run$RUNS"
    export HOME="$RUN/home"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
    export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
    RECORDER_LOG="$RUN/requests.log"
    mkfifo "$RUN/recorder.control"
    exec {RECORDER_FD}<>"$RUN/recorder.control"
    export WAYLAND_DISPLAY="recorder-$RUNS"
    harness_spawn recorder.log "$LEAFSHADE_WAYLAND_RECORDER" --socket "$WAYLAND_DISPLAY" --log "$RECORDER_LOG" \
        --control "$RUN/recorder.control" "$@" {RECORDER_FD}>&-
    RECORDER_PID=$LAST_PID
    wait_until "the recorder" grep -q '^listening ' "$RECORDER_LOG"

    harness_spawn leafshade.log "$LEAFSHADE" {RECORDER_FD}>&-
    LEAFSHADE_PID=$LAST_PID
    leafshade_wait_until_it_answers
    OVERLAY_CLIENT=
}

recorder_stop() {
    local pid
    for pid in "$LEAFSHADE_PID" "$RECORDER_PID"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        harness_forget_pid "$pid"
    done
    exec {RECORDER_FD}>&-
}

recorder_do() {
    printf '%s\n' "$*" >&"$RECORDER_FD"
}

log_lines() {
    wc -l <"$RECORDER_LOG"
}

logged_after() {
    tail -n +"$(($1 + 1))" "$RECORDER_LOG" | grep -q "$2"
}

# The overlay's requests logged after line $1 (the client that made the
# first layer surface is the overlay's connection).
overlay_requests_after() {
    if [ -z "$OVERLAY_CLIENT" ]; then
        OVERLAY_CLIENT=$(sed -n 's/^\(c[0-9]*\) layer-surface .*/\1/p' "$RECORDER_LOG" | head -n 1)
        [ -n "$OVERLAY_CLIENT" ] || fail "no layer surface was made"
    fi
    tail -n +"$(($1 + 1))" "$RECORDER_LOG" | sed -n "s/^$OVERLAY_CLIENT //p"
}

# The recorder's summary, one line of key=value fields per open layer
# surface, in $HARNESS_DIR/dump.txt (shown when a test fails).
recorder_dump() {
    local before
    before=$(log_lines)
    recorder_do dump
    wait_until "the recorder's summary" logged_after "$before" '^dump end '
    tail -n +"$((before + 1))" "$RECORDER_LOG" | sed -n 's/^c[0-9]* dump layer-surface //p' >"$HARNESS_DIR/dump.txt"
}

field() {
    sed -n "s/.*\\b$2=\\([^ ]*\\).*/\\1/p" <<<"$1"
}

# Succeeds when the overlay shows on exactly `n` outputs: one layer surface
# each, its squares covering it with a tile and reaching no further.
overlay_shown_on() {
    recorder_dump
    [ "$(wc -l <"$HARNESS_DIR/dump.txt")" -eq "$1" ] &&
        ! grep -v ' covered=yes within=yes ' "$HARNESS_DIR/dump.txt" | grep -q . &&
        ! grep -q ' buffers=[^ ]*\(none\|-\)' "$HARNESS_DIR/dump.txt"
}

# The overlay kept its connection: no protocol error, no disconnect.
connection_intact() {
    ! grep -q '^c[0-9]* protocol-error ' "$RECORDER_LOG" || fail "protocol error: $(grep protocol-error "$RECORDER_LOG")"
    ! overlay_requests_after 0 | grep -q '^client-disconnected' || fail "the overlay's connection was closed"
    kill -0 "$LEAFSHADE_PID" 2>/dev/null || fail "leafshade exited"
}

# Logical size of an output given as NAME:WxH@SCALE120.
logical_size() {
    [[ $1 =~ ^[^:]+:([0-9]+)x([0-9]+)@([0-9]+)$ ]] || fail "bad output $1"
    python3 -c 'import sys; w, h, s = map(int, sys.argv[1:]); print(f"{round(w * 120 / s)}x{round(h * 120 / s)}")' \
        "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "${BASH_REMATCH[3]}"
}

# The output's scale as a number ("1.5" for 180).
scale_of() {
    python3 -c 'import sys; print(int(sys.argv[1]) / 120)' "$1"
}

# The checksums the recorder gives buffers holding the tile Leafshade renders
# at `scale`, at `intensity`, repeated from left to right and cut to each of
# the buffer sizes `sizes` (WxH,WxH,...): its left columns and bottom rows,
# as a square cut by the output's top or right edge shows them. The same
# FNV-1a over the pixels in the buffer's byte order (ARGB8888 is B, G, R, A
# in memory), sorted. The intensity is scaled as the program does: a float,
# in fixed point with 16 fraction bits.
tile_checksums() {
    leafshade_do dump-tile "$1" "$RUN/tile.rgba"
    python3 -c '
import math, struct, sys
rgba = open(sys.argv[1], "rb").read()
size = math.isqrt(len(rgba) // 4)
factor = round(struct.unpack("f", struct.pack("f", float(sys.argv[3])))[0] * 65536)
rgba = bytes((c * factor + 32768) >> 16 for c in rgba)
bgra = bytearray(len(rgba))
bgra[0::4], bgra[1::4], bgra[2::4], bgra[3::4] = rgba[2::4], rgba[1::4], rgba[0::4], rgba[3::4]
sums = []
for entry in sys.argv[2].split(","):
    w, h = map(int, entry.split("x"))
    rows = (bytes(bgra[row * size * 4:(row + 1) * size * 4]) * (w // size + 1) for row in range(size - h, size))
    part = b"".join(row[:w * 4] for row in rows)
    value = 14695981039346656037
    for byte in part:
        value = ((value ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    sums.append(f"{value:016x}")
print(",".join(sorted(sums)))' "$RUN/tile.rgba" "$2" "$3"
}

# How many entries a comma-separated field has.
count_of() {
    tr ',' '\n' <<<"$1" | grep -c .
}

# ---- One layer surface per output, its squares showing the tile at the
# intensity in their pixels, although the compositor offers the alpha
# modifier: an intensity change scales the pixels into new buffers, one per
# size of square on each output, and renders nothing.
outputs=("A:1920x1080@120" "B:1920x1080@240")
recorder_start --alpha-modifier --output "${outputs[0]}" --output "${outputs[1]}"
# The recorder lists no windows to anyone: the status says so.
"$LEAFSHADE" status --json | python3 -c '
import json, sys
status = json.load(sys.stdin)
reason = status["frontmostApplicationUnavailableReason"] or ""
sys.exit(status["followsFrontmostApplication"] or "offers no list of windows" not in reason)' ||
    fail "no reason for not following the application in front: $("$LEAFSHADE" status --json)"
leafshade_do intensity 0.45
leafshade_do on
wait_until "the overlay on both outputs" overlay_shown_on 2
# On the overlay layer (3), anchored to all four edges (15), covering panels
# without moving them (-1), never taking the keyboard (0) or the pointer
# (empty input region).
for output in "${outputs[@]}"; do
    line=$(grep " output=${output%%:*} " "$HARNESS_DIR/dump.txt") || fail "no layer surface on ${output%%:*}"
    for expected in layer=3 anchor=15 exclusive-zone=-1 keyboard=0 input=empty covered=yes within=yes \
        "size=$(logical_size "$output")" "alphas=$FULL_FACTOR"; do
        [ "$(field "$line" "${expected%%=*}")" = "${expected#*=}" ] || fail "${output%%:*}: not $expected in: $line"
    done
    [ "$(field "$line" checksums)" = "$(tile_checksums "$(scale_of "${output##*@}")" "$(field "$line" buffer-sizes)" 0.45)" ] ||
        fail "${output%%:*}: the buffers are not the tile at 0.45 and its edge parts: $line"
done
cp "$HARNESS_DIR/dump.txt" "$RUN/before.txt"
renders=$(leafshade_render_count)
shown=0
while read -r line; do
    shown=$((shown + $(count_of "$(field "$line" buffers)")))
done <"$RUN/before.txt"
mark=$(log_lines)
leafshade_do intensity 0.3
new_buffers() { [ "$(overlay_requests_after "$mark" | grep -c '^buffer ')" -ge "$1" ]; }
wait_until "new tile buffers" new_buffers "$shown"
shows_new_buffers() {
    overlay_shown_on 2 || return 1
    local line buffer
    while read -r line; do
        for buffer in $(tr ',' ' ' <<<"$(field "$line" buffers)"); do
            overlay_requests_after "$mark" | grep -q "^buffer $buffer " || return 1
        done
    done <"$HARNESS_DIR/dump.txt"
}
wait_until "the new buffers shown" shows_new_buffers
[ "$(overlay_requests_after "$mark" | grep -c '^buffer ')" -eq "$shown" ] ||
    fail "not one new buffer for each of the $shown shown"
for output in "${outputs[@]}"; do
    line=$(grep " output=${output%%:*} " "$HARNESS_DIR/dump.txt")
    before=$(grep " output=${output%%:*} " "$RUN/before.txt")
    for key in buffer-sizes subsurfaces alphas; do
        [ "$(field "$line" $key)" = "$(field "$before" $key)" ] || fail "${output%%:*}: $key changed with the intensity"
    done
    [ "$(field "$line" checksums)" = "$(tile_checksums "$(scale_of "${output##*@}")" "$(field "$line" buffer-sizes)" 0.3)" ] ||
        fail "${output%%:*}: the buffers are not the tile at 0.3: $line"
done
! grep -q ' set-multiplier ' "$RECORDER_LOG" || fail "a multiplier was set"
[ "$(leafshade_render_count)" -eq "$renders" ] || fail "an intensity change rendered the tile"
connection_intact
recorder_stop

# ---- An output that goes takes its layer surface along; one that comes
# gets its own.
recorder_start --output "LEFT:1920x1080@120" --output "RIGHT:1280x1024@120"
leafshade_do on
wait_until "the overlay on both outputs" overlay_shown_on 2
made=$(leafshade_windows_made)
mark=$(log_lines)
recorder_do remove-output RIGHT
wait_until "the overlay on the remaining output" overlay_shown_on 1
[ "$(field "$(cat "$HARNESS_DIR/dump.txt")" output)" = LEFT ] || fail "the overlay is not on the remaining output"
closed=$(overlay_requests_after "$mark" | sed -n 's/^layer-closed surface=\([0-9]*\).*/\1/p')
[ -n "$closed" ] || fail "the layer surface on the removed output was not closed"
overlay_destroyed() { overlay_requests_after "$mark" | grep -q "^layer-surface-destroyed surface=$closed\$"; }
wait_until "the closed layer surface destroyed" overlay_destroyed
made_at_least() { [ "$(leafshade_windows_made)" -ge "$1" ]; }
wait_until "the overlay rebuilt for one output" made_at_least $((made + 1))
made=$(leafshade_windows_made)
recorder_do add-output "THIRD:1600x900@120"
wait_until "the overlay on the new output" overlay_shown_on 2
grep -q ' output=THIRD ' "$HARNESS_DIR/dump.txt" || fail "no layer surface on the new output"
wait_until "the overlay rebuilt for two outputs" made_at_least $((made + 2))
connection_intact
recorder_stop


# ---- With fractional scale each square shows the tile rendered at the
# output's own scale, in squares of about a quarter of a million pixels
# (two tiles across at 1.25, one at 1.5), one tile in logical units a tile;
# those cut at the right edge (1280 is 2.5 squares at 1.25) and at the top
# (720 is 2 tiles and 208) the same number of pixels per unit; their pixels
# are exactly that tile's, at the intensity. Per output: buffer sizes and
# their logical sizes, each sorted as the recorder lists them.
outputs=("F15:1920x1080@180" "F125:1600x900@150")
declare -A expected_sizes=(
    [F15]="buffer-sizes=384x312,384x384 destinations=256x208,256x256"
    [F125]="buffer-sizes=320x260,320x320,640x260,640x320 destinations=256x208,256x256,512x208,512x256")
recorder_start --fractional-scale --output "${outputs[0]}" --output "${outputs[1]}"
leafshade_do intensity 0.45
leafshade_do on
wait_until "the overlay on both outputs" overlay_shown_on 2
for output in "${outputs[@]}"; do
    name=${output%%:*} scale120=${output##*@}
    grep -q "^c[0-9]* preferred-scale .* scale120=$scale120\$" "$RECORDER_LOG" ||
        fail "$name: the overlay asked for no fractional scale on it"
    line=$(grep " output=$name " "$HARNESS_DIR/dump.txt") || fail "no layer surface on $name"
    # shellcheck disable=SC2086 # two entries in one
    for expected in ${expected_sizes[$name]} "scale120s=$scale120" covered=yes within=yes; do
        [ "$(field "$line" "${expected%%=*}")" = "${expected#*=}" ] || fail "$name: not $expected in: $line"
    done
    [ "$(field "$line" checksums)" = "$(tile_checksums "$(scale_of "$scale120")" "$(field "$line" buffer-sizes)" 0.45)" ] ||
        fail "$name: the buffers are not the tile rendered at scale $(scale_of "$scale120")"
done
connection_intact
recorder_stop
echo PASS
