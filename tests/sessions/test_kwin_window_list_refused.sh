#!/usr/bin/env bash
# KWin lists its windows only to a program its desktop file grants: started
# without one, Leafshade cannot follow the application in front, and the
# status says so, naming the interface KWin withheld and what grants it.
source "$(dirname "$0")/kwin-harness.sh"
applications="$HARNESS_DIR/home/.local/share/applications"
mkdir -p "$applications"
printf '[Desktop Entry]\nType=Application\nName=Editor\nExec=org.example.Editor\n' \
    >"$applications/org.example.Editor.desktop"
export XDG_DATA_DIRS="$HARNESS_DIR/no-system-entries:/usr/share"
kwin_harness_start 1 1280x720 1

status_field() {
    "$LEAFSHADE" status --json | /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)$1))"
}

kwin_start_leafshade
[ "$(status_field '["followsFrontmostApplication"]')" = false ] ||
    fail "claims to follow the application in front without KWin's window list"
reason=$(status_field '["frontmostApplicationUnavailableReason"]')
case $reason in
*"KWin did not grant"*org_kde_plasma_window_management*X-KDE-Wayland-Interfaces*) ;;
*) fail "no reason naming the interface and its grant: $reason" ;;
esac
"$LEAFSHADE" exclude add org.example.Editor || fail "cannot exclude an application"
"$LEAFSHADE" status | grep -qF "Excluded applications: Editor (not in effect now: KWin did not grant" ||
    fail "the status text does not give the reason: $("$LEAFSHADE" status)"
echo PASS
