#!/usr/bin/env bash
# The command line as a person meets it, against the real program on a
# display: a command with nothing running starts Leafshade in its own session
# and returns; status reads as sentences and says why the overlay is held
# back; `on` says so too; quit ends it cleanly.
source "$(dirname "$0")/harness.sh"
harness_start
monitors=${#MONITOR_NAMES[@]}
detached() { env -u LEAFSHADE_FOREGROUND "$LEAFSHADE" "$@"; }
json_field() { python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)['$1']))"; }

# Nothing runs: the command returns once applied, and the program it started
# keeps running on its own.
started=$(date +%s%N)
out=$(detached intensity 50% 2>&1) || fail "intensity 50% with nothing running: $out"
echo "detached start returned after $((($(date +%s%N) - started) / 1000000)) ms"
[ -z "$out" ] || fail "unexpected output: $out"
status=$("$LEAFSHADE" status --json) || fail "status after the detached start"
pid=$(json_field pid <<<"$status")
HARNESS_PIDS+=("$pid")
[ "$(ps -o sid= -p "$pid" | tr -d ' ')" = "$pid" ] || fail "the instance does not lead its own session"
[ "$(json_field intensity <<<"$status")" = "0.22499999403953552" ] || fail "intensity: $status"
[ "$(json_field backend <<<"$status")" = '"x11"' ] || fail "backend: $status"

detached on || fail "leafshade on"
wait_until "the overlay" has_overlays "$monitors"
"$LEAFSHADE" status >"$HARNESS_DIR/status.txt"
head -n 2 "$HARNESS_DIR/status.txt" | diff - <(printf 'Overlay: on\nTexture: Soft Wove (classic-matte), intensity 50%%\n') ||
    fail "status text: $(cat "$HARNESS_DIR/status.txt")"
grep -qx "Shortcut: Ctrl+Alt+P" "$HARNESS_DIR/status.txt" || fail "shortcut line"

# Without a compositor, status and `on` say why nothing shows.
harness_stop_picom
wait_until "the held-back status" sh -c "'$LEAFSHADE' status | grep -qx 'Overlay: on, paused: no compositor'"
err=$(detached on 2>&1 >/dev/null) || fail "leafshade on without a compositor failed"
[ "$err" = "leafshade: the overlay is on but paused: no compositor" ] || fail "on said: $err"

# quit: the instance ends, its socket goes, and the settings stay.
detached quit || fail "quit"
[ ! -e "$XDG_RUNTIME_DIR/leafshade/instance.sock" ] || fail "the socket was left behind"
gone() { ! kill -0 "$pid" 2>/dev/null || [[ $(ps -o stat= -p "$pid") == Z* ]]; }
wait_until "the instance to end" gone
grep -q '"textureIntensity"' "$XDG_CONFIG_HOME/leafshade/preferences.json" || fail "settings not kept"
out=$(detached quit 2>&1) || fail "quit with nothing running"
[ "$out" = "leafshade: Leafshade is not running; nothing to quit." ] || fail "quit said: $out"
echo PASS
