#!/usr/bin/env bash
# One Leafshade per user and display, against the real program on Xvfb: a
# background start keeps none of its caller's descriptors; a command without
# a runtime folder (cron, `sudo -u`) or with DISPLAY spelt otherwise finds
# the running one instead of starting a second; a removed socket file or
# instance folder comes back and the instance stays reachable throughout; a
# display address taken by another user does not keep Leafshade from
# starting.
source "$(dirname "$0")/harness.sh"
harness_start
detached() { env -u LEAFSHADE_FOREGROUND "$LEAFSHADE" "$@"; }
json_field() { python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)['$1']))"; }
# The instances of this test's user (other tests run beside it).
instances() {
    for p in $(pgrep -x leafshade); do
        tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "XDG_CONFIG_HOME=$XDG_CONFIG_HOME" && echo "$p"
    done | wc -l
}
pid_of() { json_field pid <<<"$("$@" status --json)"; }
folder="$XDG_RUNTIME_DIR/leafshade"

# A caller's lock and the write end of a pipe it is read from: the command
# returns, and neither stays held by the instance it started.
mkfifo "$HARNESS_DIR/pipe"
(cat "$HARNESS_DIR/pipe" >/dev/null; touch "$HARNESS_DIR/pipe.eof") &
(
    exec 9>"$HARNESS_DIR/caller.lock"
    flock 9
    exec 5>"$HARNESS_DIR/pipe"
    detached on
) || fail "leafshade on with nothing running"
pid=$(pid_of "$LEAFSHADE")
HARNESS_PIDS+=("$pid")
wait_until "the caller's pipe to reach its end" test -e "$HARNESS_DIR/pipe.eof"
flock -n "$HARNESS_DIR/caller.lock" true || fail "the caller's lock is still held"
held=$(find "/proc/$pid/fd" -mindepth 1 -printf '%l\n' | grep -E 'caller\.lock|/pipe' || true)
[ -z "$held" ] || fail "the instance holds its caller's descriptors: $held"

# No runtime folder, DISPLAY as ":N.0" or "unix:N": the same instance, and
# the change it acknowledged is the one in effect.
for display in "$DISPLAY" "$DISPLAY.0" "unix$DISPLAY"; do
    DISPLAY=$display env -u XDG_RUNTIME_DIR -u LEAFSHADE_FOREGROUND "$LEAFSHADE" intensity 10% ||
        fail "intensity without a runtime folder, DISPLAY=$display"
    [ "$(DISPLAY=$display env -u XDG_RUNTIME_DIR "$LEAFSHADE" status --json | json_field pid)" = "$pid" ] ||
        fail "DISPLAY=$display without a runtime folder reached another instance"
done
[ "$(instances)" = 1 ] || fail "$(instances) instances run"
"$LEAFSHADE" status --json | python3 -c 'import json, sys; sys.exit(abs(json.load(sys.stdin)["intensity"] - 0.045) > 1e-6)' ||
    fail "the change without a runtime folder is not in effect: $("$LEAFSHADE" status --json)"
cache_lock=$(echo "$XDG_CACHE_HOME"/leafshade-*/instance.lock)
[ ! -e "$cache_lock" ] || flock -n "$cache_lock" true || fail "something holds $cache_lock"

# The socket file removed: it is back, and commands reach the same instance.
rm "$folder/instance.sock"
wait_until "the socket file to come back" test -S "$folder/instance.sock"
[ "$(pid_of "$LEAFSHADE")" = "$pid" ] || fail "another instance after the socket file was removed"

# The whole folder removed: a command in between still meets the instance;
# then the folder, the socket and the held lock are back.
rm -rf "$folder"
detached intensity 20% || fail "intensity with the folder removed"
wait_until "the folder to come back" test -S "$folder/instance.sock"
[ "$(pid_of "$LEAFSHADE")" = "$pid" ] || fail "another instance after the folder was removed"
! flock -n "$folder/instance.lock" true || fail "the lock file came back but is not held"
[ "$(instances)" = 1 ] || fail "$(instances) instances run"

detached quit || fail "quit"
gone() { ! kill -0 "$pid" 2>/dev/null || [[ $(ps -o stat= -p "$pid") == Z* ]]; }
wait_until "the instance to end" gone
harness_forget_pid "$pid"

# Another user sits on this display's address: Leafshade starts anyway, says
# why in its log, and its own folder's commands reach it.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind("\0leafshade/0/x11:" + sys.argv[1])
s.listen()
print("ready", flush=True)
time.sleep(600)
' "$DISPLAY" >"$HARNESS_DIR/squatting" &
    squatter=$!
    HARNESS_PIDS+=("$squatter")
    wait_until "the squatter" test -s "$HARNESS_DIR/squatting"
    detached on || fail "leafshade on beside a squatter"
    pid=$(pid_of "$LEAFSHADE")
    HARNESS_PIDS+=("$pid")
    detached quit || fail "quit"
    wait_until "the instance to end" gone
fi
echo PASS
