#!/usr/bin/env bash
# A desktop whose portal has no GlobalShortcuts (xdg-desktop-portal with no
# back end that offers it, as on sway): Leafshade asks, gets an error for
# the interface's version, takes no portal shortcut, and the status gives
# the usual reason and the way to bind a key in the desktop instead. The
# question must not hold up the start.
source "$(dirname "$0")/kwin-harness.sh"
PORTAL=/usr/libexec/xdg-desktop-portal
if [ ! -x "$PORTAL" ]; then
    echo "SKIP: $PORTAL is not installed (scripts/setup installs it)"
    exit 77
fi
kwin_harness_start 1 1280x720 1
# No portal file names this desktop, so no back end is used.
harness_spawn portal.log env XDG_CURRENT_DESKTOP=leafshade-none "$PORTAL" --verbose
portal_runs() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.portal.Desktop | grep -q "boolean true"
}
wait_until "the portal" portal_runs
if dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
    org.freedesktop.DBus.Properties.Get string:org.freedesktop.portal.GlobalShortcuts string:version \
    >/dev/null 2>&1; then
    fail "this portal offers GlobalShortcuts after all"
fi

status_field() {
    "$LEAFSHADE" status --json | /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)$1))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }

export LEAFSHADE_TEST_PORTAL_SHORTCUTS=1
started=$(date +%s%N)
kwin_start_leafshade
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
echo "started and answering in $elapsed_ms ms" >"$HARNESS_DIR/start.txt"
field_is '["hasGlobalShortcut"]' false || fail "the status claims a global shortcut"
"$LEAFSHADE" status | grep -qF 'Shortcut: Ctrl+Alt+P (never in effect here: this desktop offers no global shortcuts;' ||
    fail "the status does not give the reason: $("$LEAFSHADE" status)"
"$LEAFSHADE" status | grep -qF 'bindsym Ctrl+Alt+p exec leafshade toggle' ||
    fail "the status does not say how to bind a key instead: $("$LEAFSHADE" status)"
cat "$HARNESS_DIR/start.txt"
echo PASS
