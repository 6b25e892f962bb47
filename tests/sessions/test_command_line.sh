#!/usr/bin/env bash
# The command line as a person meets it, against the real program on a
# display: a command with nothing running starts Leafshade in its own session
# and returns, under its own name; status reads as sentences and says why the
# overlay is held back; `on` says so too; status --watch follows changes
# without Qt in the process; quit ends it cleanly and ends the watch.
source "$(dirname "$0")/harness.sh"
harness_start
monitors=${#MONITOR_NAMES[@]}
detached() { env -u LEAFSHADE_FOREGROUND "$LEAFSHADE" "$@"; }
json_field() { python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)['$1']))"; }

# Nothing runs: the command returns once applied, and the program it started
# keeps running on its own.
# The instance is started in an English locale (ICU reads it from LANG,
# whatever locales the C library has), the later commands run in C.
started=$(date +%s%N)
out=$(LANG=en_US.UTF-8 detached intensity 50% 2>&1) || fail "intensity 50% with nothing running: $out"
echo "detached start returned after $((($(date +%s%N) - started) / 1000000)) ms"
[ -z "$out" ] || fail "unexpected output: $out"
status=$("$LEAFSHADE" status --json) || fail "status after the detached start"
pid=$(json_field pid <<<"$status")
HARNESS_PIDS+=("$pid")
[ "$(ps -o sid= -p "$pid" | tr -d ' ')" = "$pid" ] || fail "the instance does not lead its own session"
[ "$(json_field intensity <<<"$status")" = "0.22499999403953552" ] || fail "intensity: $status"
[ "$(json_field backend <<<"$status")" = '"x11"' ] || fail "backend: $status"
# Started by its real path under its own name: pgrep and ps find it.
pgrep -x leafshade | grep -qx "$pid" || fail "pgrep -x leafshade does not find $pid: $(ps -o pid=,comm=,args= -p "$pid")"
pgrep -a leafshade | grep -q "^$pid /.*/leafshade$" || fail "pgrep -a leafshade: $(pgrep -a leafshade)"
[ "$(readlink "/proc/$pid/exe")" = "$(tr '\0' '\n' <"/proc/$pid/cmdline" | head -n 1)" ] ||
    fail "its command line does not name its program: $(tr '\0' ' ' <"/proc/$pid/cmdline")"

detached on || fail "leafshade on"
wait_until "the overlay" has_overlays "$monitors"
"$LEAFSHADE" status >"$HARNESS_DIR/status.txt"
head -n 2 "$HARNESS_DIR/status.txt" | diff - <(printf 'Overlay: on\nTexture: Soft Wove (classic-matte), intensity 50%%\n') ||
    fail "status text: $(cat "$HARNESS_DIR/status.txt")"
grep -qx "Shortcut: Ctrl+Alt+P" "$HARNESS_DIR/status.txt" || fail "shortcut line"

# More URLs than one request holds: the command refuses them as its own
# refusal, sends nothing, and the running Leafshade is untouched.
mapfile -t many < <(yes 'ririvazuvire://intensity?value=0.1' | head -n 3000)
if out=$("$LEAFSHADE" "${many[@]}" 2>&1); then fail "3000 URLs were taken"; else code=$?; fi
[ "$code" -eq 2 ] || fail "3000 URLs: exit $code: $out"
grep -q '^leafshade: not sent: 3000 URLs are too many for one command' <<<"$out" || fail "3000 URLs: $out"
! grep -q "running Leafshade" <<<"$out" || fail "3000 URLs blamed on the running Leafshade: $out"
[ "$("$LEAFSHADE" status --json | json_field intensity)" = "0.22499999403953552" ] ||
    fail "3000 URLs changed the intensity"

# An unknown preset is answered with the IDs and names there are.
out=$("$LEAFSHADE" preset "Soft Wove Paper" 2>&1) && fail "an unknown preset was taken"
grep -qF 'the presets are classic-matte (Soft Wove), rice-paper (Rice Paper),' <<<"$out" ||
    fail "unknown preset: $out"

# Without a compositor, status and `on` say why nothing shows.
harness_stop_picom
remedy="Start one (picom) or use a desktop that composites."
wait_until "the held-back status" sh -c "'$LEAFSHADE' status | grep -qxF 'Overlay: on, paused: no compositor is running. $remedy'"
err=$(detached on 2>&1 >/dev/null) || fail "leafshade on without a compositor failed"
[ "$err" = "leafshade: the overlay is on but paused: no compositor is running. $remedy" ] || fail "on said: $err"
# Scripts read the reason's code beside the words.
"$LEAFSHADE" status --json | REMEDY=$remedy python3 -c '
import json, os, sys
pause = json.load(sys.stdin)["pause"]
assert pause["code"] == "no-compositor", pause
assert pause["text"] == "Paused: no compositor is running. " + os.environ["REMEDY"], pause
' || fail "pause in status --json: $("$LEAFSHADE" status --json)"

# The rough edges of the command line: a preset by the panel's name, and a
# removed range named as an added one is.
detached preset "ink stone" || fail "preset by name"
[ "$(json_field presetID <<<"$("$LEAFSHADE" status --json)")" = '"carbon-ledger"' ] || fail "preset by name"
detached preset "SOFT WOVE" || fail "preset by name"
[ "$(json_field presetID <<<"$("$LEAFSHADE" status --json)")" = '"classic-matte"' ] || fail "preset by name"
# Schedule times read as the panel writes them, in the instance's locale,
# though the command links no locale data of its own.
added=$(detached schedule add 22:00 06:00) || fail "schedule add"
[ "$added" = "Added range 1: 10:00$(printf '\u202f')PM–6:00$(printf '\u202f')AM" ] ||
    [ "$added" = "Added range 1: 10:00 PM–6:00 AM" ] || fail "schedule add said [$added]"
"$LEAFSHADE" status | grep -qF "Schedule: off (1 range kept)" || fail "status with a range: $("$LEAFSHADE" status)"
"$LEAFSHADE" schedule | grep -qxF "1  ${added#Added range 1: }" || fail "schedule: $("$LEAFSHADE" schedule)"
removed=$(detached schedule remove 1) || fail "schedule remove"
[ "$removed" = "Removed range 1: ${added#Added range 1: }" ] || fail "schedule remove said [$removed] after [$added]"

# status --watch: a line at once, then one per change, pushed by Leafshade;
# the process has no Qt in it.
detached intensity 50% || fail "intensity 50%"
"$LEAFSHADE" status --watch >"$HARNESS_DIR/watch.out" 2>"$HARNESS_DIR/watch.err" &
watcher=$!
"$LEAFSHADE" status --watch --json >"$HARNESS_DIR/watch-json.out" 2>"$HARNESS_DIR/watch-json.err" &
json_watcher=$!
HARNESS_PIDS+=("$watcher" "$json_watcher")
lines() { [ "$(wc -l <"$1")" -ge "$2" ]; }
wait_until "the first watched line" lines "$HARNESS_DIR/watch.out" 1
wait_until "the first watched JSON line" lines "$HARNESS_DIR/watch-json.out" 1
[ "$(cat "$HARNESS_DIR/watch.out")" = "Overlay: on, paused: no compositor is running (Soft Wove, 50%)" ] ||
    fail "first watched line: $(cat "$HARNESS_DIR/watch.out")"
! grep -q -i 'qt' "/proc/$watcher/maps" || fail "status --watch loaded Qt: $(grep -i qt "/proc/$watcher/maps" | head -n 3)"
detached intensity 30% || fail "intensity 30%"
wait_until "a watched line for the change" lines "$HARNESS_DIR/watch.out" 2
[ "$(sed -n 2p "$HARNESS_DIR/watch.out")" = "Overlay: on, paused: no compositor is running (Soft Wove, 30%)" ] ||
    fail "watched lines: $(cat "$HARNESS_DIR/watch.out")"
wait_until "a watched JSON line with 30%" grep -q '"percentage":30' "$HARNESS_DIR/watch-json.out"
/usr/bin/python3 - "$HARNESS_DIR/watch-json.out" <<'PYTHON' || fail "watched JSON: $(cat "$HARNESS_DIR/watch-json.out")"
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
assert lines[0]["percentage"] == 50 and lines[-1]["percentage"] == 30, lines
last = lines[-1]
assert last["class"] == last["alt"] == "paused", last
assert last["text"] == "Overlay: on, paused: no compositor is running (Soft Wove, 30%)", last
assert last["tooltip"].startswith("Overlay: on, paused: no compositor is running. Start one (picom) or use a desktop that composites.\nTexture: Soft Wove"), last
assert last["presetID"] == "classic-matte", last
PYTHON

# quit: the instance ends, its socket goes, the watches end with 1 and say
# so, and the settings stay.
detached quit || fail "quit"
ended() { ! kill -0 "$1" 2>/dev/null || [[ $(ps -o stat= -p "$1") == Z* ]]; }
for w in "$watcher" "$json_watcher"; do
    wait_until "the watch to end" ended "$w"
    set +e
    wait "$w"
    code=$?
    set -e
    [ $code -eq 1 ] || fail "the watch ended with $code"
done
[ "$(cat "$HARNESS_DIR/watch.err")" = "leafshade: Leafshade is no longer running." ] ||
    fail "the watch said: $(cat "$HARNESS_DIR/watch.err")"
[ ! -e "$XDG_RUNTIME_DIR/leafshade/instance.sock" ] || fail "the socket was left behind"
gone() { ! kill -0 "$pid" 2>/dev/null || [[ $(ps -o stat= -p "$pid") == Z* ]]; }
wait_until "the instance to end" gone
grep -q '"textureIntensity"' "$XDG_CONFIG_HOME/leafshade/preferences.json" || fail "settings not kept"
out=$(detached quit 2>&1) || fail "quit with nothing running"
[ "$out" = "leafshade: Leafshade is not running; nothing to quit." ] || fail "quit said: $out"
echo PASS
