#!/usr/bin/env bash
# A Wayland session whose compositor offers no layer shell (here: none
# answers at WAYLAND_DISPLAY at all) keeps the overlay on XWayland, as X11
# windows.
source "$(dirname "$0")/harness.sh"
harness_start
export WAYLAND_DISPLAY="$HARNESS_DIR/no-compositor-here"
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
echo PASS
