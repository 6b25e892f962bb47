#!/usr/bin/env bash
# On sway, the running Leafshade is found by its Wayland display whatever
# the runtime folder: a command without XDG_RUNTIME_DIR that names the
# display by its path reaches it (no second instance starts), and a removed
# socket file comes back.
source "$(dirname "$0")/wayland-harness.sh"
wayland_harness_start
wayland_start_leafshade
pid_of() { python3 -c "import json, sys; print(json.load(sys.stdin)['pid'])"; }
pid=$(as_user "$LEAFSHADE" status --json | pid_of) || fail "status"

# As cron or `sudo -u` run it: no runtime folder, the display by its path.
as_user_command
without_runtime=()
for word in "${AS_USER[@]}"; do
    case $word in
    XDG_RUNTIME_DIR=*) ;;
    WAYLAND_DISPLAY=*) without_runtime+=("WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY") ;;
    *) without_runtime+=("$word") ;;
    esac
done
"${without_runtime[@]}" "$LEAFSHADE" intensity 10% || fail "intensity without a runtime folder"
[ "$("${without_runtime[@]}" "$LEAFSHADE" status --json | pid_of)" = "$pid" ] ||
    fail "the command without a runtime folder reached another instance"
as_user "$LEAFSHADE" status --json |
    python3 -c 'import json, sys; sys.exit(abs(json.load(sys.stdin)["intensity"] - 0.045) > 1e-6)' ||
    fail "the change without a runtime folder is not in effect"
kill -0 "$LEAFSHADE_PID" || fail "the instance ended"

rm "$XDG_RUNTIME_DIR/leafshade/instance.sock"
wait_until "the socket file to come back" test -S "$XDG_RUNTIME_DIR/leafshade/instance.sock"
[ "$(as_user "$LEAFSHADE" status --json | pid_of)" = "$pid" ] || fail "another instance after the socket went"
as_user "$LEAFSHADE" quit >/dev/null || fail "quit"
wait_until "leafshade to quit" sh -c "! kill -0 $LEAFSHADE_PID"
harness_forget_pid "$LEAFSHADE_PID"
echo PASS
