#!/usr/bin/env bash
# What Leafshade costs in XWayland on GNOME with its extension: the shell
# starts XWayland at its first X client (mutter's autostart-xwayland, the
# harness making none), Leafshade starts with the extension enabled and the
# overlay on at 0.18, and this reports whether XWayland runs and the
# resident memory of Leafshade and of XWayland; then the same once the
# extension is disabled (the X11 windows on XWayland) and enabled again.
# usage: LEAFSHADE=build/release/src/desktop/leafshade \
#        LEAFSHADE_GNOME_EXTENSION_FORMS=build/release/src/desktop/Gnome/extension \
#        bench/measure-gnome-xwayland.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export HERE=$here GNOME_XWAYLAND_ON_DEMAND=1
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
            "XWayland ${xwayland:+$(rss "$xwayland") kB}${xwayland:-not running};" \
            "Leafshade'"'"'s connections to it: $(gnome_leafshade_x11_connections)"
    }
    extension() {
        gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
            --method "org.gnome.Shell.Extensions.$1Extension" "$uuid" >/dev/null
    }
    echo "$(gnome-shell --version), monitors $GNOME_MONITORS, the overlay at 0.18"
    sleep 3
    echo "before Leafshade: XWayland $(pgrep -x Xwayland >/dev/null && echo running || echo not running)"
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
