#!/usr/bin/env bash
# An open panel follows what the desktop offers: the desktop portal that
# gives Leafshade its global shortcut stops while the panel is open, and
# the panel says so at once, without being closed and opened again; a new
# portal brings the shortcut back, and the note goes.
source "$(dirname "$0")/kwin-harness.sh"
kwin_harness_start 1 1280x720 1

HOST=(/usr/bin/python3 "$(dirname "$0")/sni_host.py")
ATSPI=(/usr/bin/python3 "$(dirname "$0")/atspi.py")
harness_spawn sni-host.log "${HOST[@]}" serve
wait_until "the tray's watcher" kwin_bus_has org.kde.StatusNotifierWatcher
harness_spawn atspi.log /usr/libexec/at-spi-bus-launcher --launch-immediately
wait_until "the accessibility bus" kwin_bus_has org.a11y.Bus
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
fake_portal_start
export LEAFSHADE_TEST_PORTAL_SHORTCUTS=1

harness_spawn leafshade.log "$LEAFSHADE" --autostart
LEAFSHADE_PID=$LAST_PID
leafshade_wait_until_it_answers
wait_until "the item registered with the tray" "${HOST[@]}" items
has_shortcut() {
    [ "$("$LEAFSHADE" status --json | /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["hasGlobalShortcut"])')" = "$1" ]
}
wait_until "the shortcut from the portal" has_shortcut True

"${HOST[@]}" activate 1200 676 || fail "the host could not click the item"
panel_text() { "${ATSPI[@]}" dump 2>/dev/null || true; }
panel_says() { panel_text | grep -qi "$1"; }
wait_until "the panel" panel_says "Global overlay shortcut"
panel_says "portal" && fail "the panel has a note about the portal while it serves: $(panel_text | grep -i portal)"

kill "$FAKE_PORTAL_PID"
harness_forget_pid "$FAKE_PORTAL_PID"
wait_until "the open panel to say the portal stopped" panel_says "portal.*stopped"

fake_portal_start
wait_until "the shortcut from the new portal" has_shortcut True
panel_is_current() { panel_says "Global overlay shortcut" && ! panel_says "portal.*stopped"; }
wait_until "the open panel to drop the note" panel_is_current
echo PASS
