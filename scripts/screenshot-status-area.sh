#!/usr/bin/env bash
# Screenshots of the tray with the panel open under Xvfb, for looking at it
# as a person would: the toolkit's light palette, a dark desktop palette
# (given the way a KDE session gives it, through kdeglobals), and scale 1.5.
# usage: LEAFSHADE=build/ci/src/desktop/leafshade scripts/screenshot-status-area.sh OUT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)

shoot() { # name monitors [dark]
    HARNESS_MONITORS=$2 DARK=${3:-} OUT="$out/$1.png" STATUS_AREA_SESSION=1 dbus-run-session -- bash -c '
        source "'"$here"'/../tests/sessions/harness.sh"
        source "'"$here"'/../tests/sessions/status_area.sh"
        status_area_start
        if [ -n "$DARK" ]; then
            export XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5
            cat >"$XDG_CONFIG_HOME/kdeglobals" <<KDE
[Colors:Window]
BackgroundNormal=43,43,43
ForegroundNormal=238,238,238
ForegroundInactive=160,160,160
[Colors:View]
BackgroundNormal=30,30,30
ForegroundNormal=238,238,238
[Colors:Button]
BackgroundNormal=58,58,58
ForegroundNormal=238,238,238
[Colors:Selection]
BackgroundNormal=53,132,228
ForegroundNormal=255,255,255
KDE
        fi
        start_tray
        harness_start_leafshade
        wait_until "the first-start panel" panel_is_shown
        sleep 1
        read -r x y w h <<<"$(panel_geometry)"
        import -window root -crop "$((w + 80))x$((y + h + 40))+$((x - 40))+0" +repage "$OUT"
    '
    echo "$out/$1.png"
}

shoot light "A:1920x1080+0+0@1"
shoot dark "A:1920x1080+0+0@1" dark
shoot scale-1.5 "A:1920x1080+0+0@1.5"
