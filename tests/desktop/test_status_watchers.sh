#!/usr/bin/env bash
# Hundreds of `status --watch` at once against the real program: every one
# is served and stays, the commands beside them are all answered, each
# watcher ends on the last change, and quit ends them all.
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
grep -q "make room\|does not read" "$HARNESS_DIR/leafshade.log" 2>/dev/null && fail "connections were closed"

detached quit || fail "quit"
for w in "${watch_pids[@]}"; do
    set +e
    wait "$w"
    code=$?
    set -e
    [ $code -eq 1 ] || fail "a watcher ended with $code"
done
echo PASS
