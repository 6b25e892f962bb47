#!/usr/bin/env bash
# Hundreds of `status --watch` at once against the real program: every one
# is served and stays, the commands beside them are all answered, each
# watcher ends on the last change, and quit ends them all. Then a status
# larger than what may wait for a reader (long exclusion lists): a burst of
# changes closes none of the watchers that read.
source "$(dirname "$0")/harness.sh"
harness_start
detached() { env -u LEAFSHADE_FOREGROUND "$LEAFSHADE" "$@"; }
detached intensity 50% || fail "start"
pid=$(python3 -c "import json, sys; print(json.load(sys.stdin)['pid'])" <<<"$("$LEAFSHADE" status --json)")
HARNESS_PIDS+=("$pid")

watchers=200
watch_pids=()
mkdir -p "$HARNESS_DIR/watch"
for i in $(seq 1 $watchers); do
    "$LEAFSHADE" status --watch --json >"$HARNESS_DIR/watch/$i.out" 2>"$HARNESS_DIR/watch/$i.err" &
    watch_pids+=($!)
done
started() { [ "$(find "$HARNESS_DIR/watch" -name '*.out' -size +0 | wc -l)" -eq $watchers ]; }
wait_until "every watcher's first line" started

# Commands while they watch, several at a time.
for round in $(seq 1 10); do
    commands=()
    for c in 1 2 3 4 5; do
        detached intensity "$((round * 5 + c))%" &
        commands+=($!)
    done
    for c in "${commands[@]}"; do wait "$c" || fail "a command beside the watchers failed"; done
done
detached intensity 77% || fail "the last change"

alive=0
for w in "${watch_pids[@]}"; do kill -0 "$w" 2>/dev/null && alive=$((alive + 1)); done
[ $alive -eq $watchers ] || fail "only $alive of $watchers watchers still run: $(cat "$HARNESS_DIR"/watch/*.err | sort | uniq -c)"
on_last() {
    for i in $(seq 1 $watchers); do
        tail -n 1 "$HARNESS_DIR/watch/$i.out" |
            python3 -c 'import json, sys; sys.exit(abs(json.load(sys.stdin)["intensity"] - 0.77 * 0.45) > 1e-6)' ||
            return 1
    done
}
wait_until "every watcher's line for the last change" on_last

detached quit || fail "quit"
for w in "${watch_pids[@]}"; do
    set +e
    wait "$w"
    code=$?
    set -e
    [ $code -eq 1 ] || fail "a watcher ended with $code"
done
gone() { ! kill -0 "$pid" 2>/dev/null || [[ $(ps -o stat= -p "$pid") == Z* ]]; }
wait_until "the instance to end" gone
harness_forget_pid "$pid"

python3 - "$XDG_CONFIG_HOME/leafshade/preferences.json" <<'PY'
import json, sys
path = sys.argv[1]
preferences = json.load(open(path))
# The longest list there may be: 500 applications with names of 1,024 characters.
apps = [{"bundleIdentifier": "org.example.app%03d" % i, "displayName": ("Application %03d " % i).ljust(1024, "x")}
        for i in range(500)]
preferences["excludedApplications"] = {"utf8": json.dumps(apps)}
json.dump(preferences, open(path, "w"))
PY
# In the foreground this time, for its log.
harness_start_leafshade
pid=$LEAFSHADE_PID
size=$("$LEAFSHADE" status --json | wc -c)
[ "$size" -gt 500000 ] || fail "the status is only $size bytes"
watchers=10
watch_pids=()
rm -f "$HARNESS_DIR"/watch/*
# Some print to a reader that stops for a while, as a status bar busy
# redrawing would: they stop reading their socket too, but not for long.
for i in $(seq 1 $watchers); do
    if ((i <= 3)); then
        "$LEAFSHADE" status --watch --json 2>"$HARNESS_DIR/watch/$i.err" > >(/usr/bin/python3 -c '
import sys, time
out = open(sys.argv[1], "w")
out.write(sys.stdin.readline())
out.flush()
time.sleep(4)
for line in sys.stdin:
    out.write(line)
    out.flush()
' "$HARNESS_DIR/watch/$i.out") &
    else
        "$LEAFSHADE" status --watch --json >"$HARNESS_DIR/watch/$i.out" 2>"$HARNESS_DIR/watch/$i.err" &
    fi
    watch_pids+=($!)
done
wait_until "every watcher's first line" started
for round in $(seq 1 6); do
    commands=()
    for c in 1 2 3 4 5; do
        detached intensity "$((round * 5 + c + 50))%" &
        commands+=($!)
    done
    for c in "${commands[@]}"; do wait "$c" || fail "a change in the burst"; done
done
detached intensity 77% || fail "the last change"
wait_until "every watcher's line for the last change" on_last
alive=0
for w in "${watch_pids[@]}"; do kill -0 "$w" 2>/dev/null && alive=$((alive + 1)); done
[ $alive -eq $watchers ] || fail "only $alive of $watchers watchers of the long status still run"
# A watcher that is dropped watches again on its own: the log tells.
! grep "Closed" "$HARNESS_DIR/leafshade.log" || fail "connections were closed"
"$LEAFSHADE" quit || fail "quit"
for w in "${watch_pids[@]}"; do wait "$w" || true; done
echo PASS
