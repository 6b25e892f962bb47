#!/usr/bin/env bash
# A Wayland session whose compositor offers no layer shell keeps the overlay
# on XWayland, as X11 windows. The compositor here is a headless weston,
# which, like GNOME's, offers none; the harness's X server stands in for
# its XWayland. A session whose compositor does not answer at all falls
# back the same way.
source "$(dirname "$0")/harness.sh"
command -v weston >/dev/null || {
    echo "SKIP: weston is not installed (scripts/setup installs it)"
    exit 77
}
harness_start
export XDG_SESSION_TYPE=wayland

falls_back_to_xwayland() {
    harness_start_leafshade
    leafshade_do on
    wait_until "the overlay as X11 windows" has_overlays "${#MONITOR_NAMES[@]}"
    # There the application in front and the shortcut work through X11.
    "$LEAFSHADE" status --json | python3 -c '
import json, sys
status = json.load(sys.stdin)
sys.exit(0 if status["backend"] == "xwayland" and status["followsFrontmostApplication"] is True
         and status["hasGlobalShortcut"] is True else 1)' ||
        fail "unexpected status: $("$LEAFSHADE" status --json)"
    "$LEAFSHADE" quit >/dev/null
    wait_until "leafshade to quit" sh -c "! kill -0 $LEAFSHADE_PID"
    harness_forget_pid "$LEAFSHADE_PID"
}

export WAYLAND_DISPLAY=leafshade-weston
harness_spawn weston.log weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" \
    --width=1280 --height=720 --no-config
wait_until "weston's Wayland socket" test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
falls_back_to_xwayland

export WAYLAND_DISPLAY="$HARNESS_DIR/no-compositor-here"
falls_back_to_xwayland
echo PASS
