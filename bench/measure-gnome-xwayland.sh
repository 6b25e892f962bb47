#!/usr/bin/env bash
# What Leafshade costs in XWayland on GNOME with its extension: Leafshade
# starts with the extension enabled and the overlay on at 0.18, and this
# reports the resident memory of Leafshade and of XWayland, and how many of
# Leafshade's sockets are connected to XWayland's; then the same once the
# extension is disabled (the X11 windows on XWayland) and enabled again.
# The headless shell is no systemd user unit, so mutter starts XWayland at
# its own start rather than at the first X client as in a GNOME session:
# XWayland's whole resident memory is what a session without other X
# clients no longer spends, and what XWayland holds beyond its idle size
# with Leafshade connected is what Leafshade's clients cost in it.
# usage: LEAFSHADE=build/release/src/desktop/leafshade \
#        LEAFSHADE_GNOME_EXTENSION_FORMS=build/release/src/desktop/Gnome/extension \
#        bench/measure-gnome-xwayland.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export HERE=$here
bash -c '
    source "$HERE/../tests/sessions/gnome-harness.sh"
    EXTENSION=$(gnome_extension_folder)
    uuid=$(basename "$EXTENSION")
    gnome_harness_buses
    gnome_install_extension "$EXTENSION" enabled
    gnome_harness_start
    rss() { awk "/^VmRSS:/ { print \$2 }" "/proc/$1/status"; }
    report() {
        sleep 5
        local xwayland
        xwayland=$(pgrep -n -x Xwayland || true)
        echo "$1: RSS Leafshade $(rss "$LEAFSHADE_PID") kB;" \
            "XWayland $([ -n "$xwayland" ] && echo "$(rss "$xwayland") kB" || echo "not running");" \
            "Leafshade'"'"'s connections to it: $(gnome_leafshade_x11_connections)"
    }
    extension() {
        gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
            --method "org.gnome.Shell.Extensions.$1Extension" "$uuid" >/dev/null
    }
    echo "$(gnome-shell --version), monitors $GNOME_MONITORS, the overlay at 0.18"
    sleep 3
    xwayland=$(pgrep -n -x Xwayland)
    echo "before Leafshade: XWayland $(rss "$xwayland") kB"
    GNOME_KEEP_START_PANEL=1 gnome_start_leafshade
    wait_until "attached" grep -q "Attached to Leafshade" "$HARNESS_DIR/leafshade.log"
    "$LEAFSHADE" intensity 0.18
    "$LEAFSHADE" on
    report "drawn by the shell, panel $(leafshade_ask panel)"
    extension Disable
    wait_until "the X11 windows" has_overlays 2
    report "extension disabled, X11 windows on XWayland"
    extension Enable
    wait_until "the X11 windows to go" has_overlays 0
    report "extension enabled again"
'
