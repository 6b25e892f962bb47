#!/usr/bin/env bash
# The global shortcut through the desktop portal, for real: xdg-desktop-portal
# with KDE Plasma's portal back end on KWin's virtual session, keys pressed
# through KWin's fake-input interface. KWin also runs KDE's own registry,
# which Leafshade would take first; the test switch sends it to the portal.
# Plasma 5.27's portal takes the shortcut from CreateSession and opens
# System Settings at every BindShortcuts: the shortcut it already holds is
# taken as it is, at the first start and at the next, without a bind. A
# change of keys in KDE's registry (as System Settings makes it) shows in
# the status and works at once.
source "$(dirname "$0")/kwin-harness.sh"
FAKE_KEYS=${LEAFSHADE_FAKE_KEYS:?set LEAFSHADE_FAKE_KEYS to the leafshade-fake-keys binary}
LEAFSHADE_WAYLAND_TEST_WINDOW=${LEAFSHADE_WAYLAND_TEST_WINDOW:?set LEAFSHADE_WAYLAND_TEST_WINDOW to the test window binary}
PORTAL=/usr/libexec/xdg-desktop-portal
KDE_PORTAL=/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde
for program in "$PORTAL" "$KDE_PORTAL"; do
    if [ ! -x "$program" ]; then
        echo "SKIP: $program is not installed (scripts/setup installs it)"
        exit 77
    fi
done

kwin_grant_fake_keys "$FAKE_KEYS"
export XDG_DATA_DIRS="$HARNESS_DIR/no-system-entries:/usr/share"
kwin_harness_start 1 1280x720 1
# Installed, as the package installs it: the portal looks the application
# ID up in it.
mkdir -p "$XDG_DATA_HOME/applications"
printf '[Desktop Entry]\nType=Application\nName=Leafshade\nExec=%s\n' "$LEAFSHADE" \
    >"$XDG_DATA_HOME/applications/leafshade.desktop"

# The portal picks its back end by the desktop's name.
export XDG_CURRENT_DESKTOP=KDE
harness_spawn kde-portal.log env QT_QPA_PLATFORM=wayland "$KDE_PORTAL"
harness_spawn portal.log "$PORTAL" --verbose
portal_offers_shortcuts() {
    dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
        org.freedesktop.DBus.Properties.Get string:org.freedesktop.portal.GlobalShortcuts string:version
}
wait_until "the portal's GlobalShortcuts" portal_offers_shortcuts

status_field() {
    "$LEAFSHADE" status --json | /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)$1))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }
press() { "$FAKE_KEYS" "$@" || fail "cannot press $*"; }
binds() { grep -c "BindShortcuts called" "$HARNESS_DIR/kde-portal.log"; }
# KDE's portal from 6.1 on ignores the shortcuts CreateSession carries: a
# session's keys come from its first bind (which opens System Settings in
# 6.3), and from KDE's registry after that. It keeps them under the
# application ID the portal registered (xdg-desktop-portal 1.19.3 and
# later), so every session of Leafshade's has the one shortcut.
kde5=false
case "$(dpkg-query -W -f='${Version}' xdg-desktop-portal-kde 2>/dev/null)" in
5.*) kde5=true first_binds=0 ;;
*) first_binds=1 ;;
esac
toggled_to() {
    local chord=$1 expected=$2
    press "$chord"
    wait_until "$chord to turn the overlay $expected" field_is '["userEnabled"]' "$expected"
}

harness_spawn sessions.log dbus-monitor "interface=org.freedesktop.portal.Session"
export LEAFSHADE_TEST_PORTAL_SHORTCUTS=1
kwin_start_leafshade
wait_until "the portal's verdict" field_is '["hasGlobalShortcut"]' true
if grep -F "did not register Leafshade's application ID" "$HARNESS_DIR/leafshade.log"; then
    fail "the portal did not take the application ID"
fi
wait_until "the portal's session" grep -q "ListShortcuts called" "$HARNESS_DIR/kde-portal.log"
field_is '["hotKeyError"]' null || fail "the shortcut was not bound: $(status_field '["hotKeyError"]')"
[ "$(binds)" = "$first_binds" ] || fail "Leafshade asked the portal to bind what it already held (System Settings opens)"
# The desktop gave the keys asked for: nothing to point out.
field_is '["globalShortcutAssignedTrigger"]' null ||
    fail "the status names other keys: $(status_field '["globalShortcutAssignedTrigger"]')"
"$LEAFSHADE" on || fail "cannot turn the overlay on"
wait_until "the overlay" field_is '["overlayWindowCount"]' 1

harness_spawn window.log "$LEAFSHADE_WAYLAND_TEST_WINDOW" org.example.Focused
toggled_to ctrl+alt+p false
toggled_to ctrl+alt+p true
# Held past the start of the key repeat, the chord still toggles once.
press --hold=1500 ctrl+alt+p
wait_until "the held chord to turn the overlay off" field_is '["userEnabled"]' false
toggled_to ctrl+alt+p true

# The portal ends alone (a crash): the status says why the keys do
# nothing. KDE's back end keeps the old session, and refuses the new one
# of the same name when the portal is started again: the status says so.
# Once the user's portal services restart (both), the shortcut is taken
# again, with the keys KDE kept for it and without a bind. The bus may
# have started the portal itself (KDE's back end asks for it as it
# starts): the processes to end are the names' owners.
owner_pid() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:"$1" | awk '/uint32/ {print $2}'
}
end_owner() {
    local pid
    pid=$(owner_pid "$1")
    [ -n "$pid" ] || fail "no process owns $1"
    kill "$pid"
}
end_owner org.freedesktop.portal.Desktop
wait_until "the status to notice" field_is '["hasGlobalShortcut"]' false
"$LEAFSHADE" status | grep -qF "(not in effect now: the desktop portal (xdg-desktop-portal) stopped" ||
    fail "the status does not say the portal stopped: $("$LEAFSHADE" status)"
harness_spawn portal-again.log "$PORTAL" --verbose
wait_until "the refused session in the status" sh -c \
    "'$LEAFSHADE' status | grep -qF 'the desktop portal came back but did not give the shortcut back'"
field_is '["hasGlobalShortcut"]' false || fail "the status claims the shortcut works"
end_owner org.freedesktop.portal.Desktop
end_owner org.freedesktop.impl.portal.desktop.kde
harness_spawn kde-portal.log env QT_QPA_PLATFORM=wayland "$KDE_PORTAL"
harness_spawn portal.log "$PORTAL" --verbose
wait_until "the shortcut again" field_is '["hasGlobalShortcut"]' true
field_is '["hotKeyError"]' null || fail "the shortcut was not taken again: $(status_field '["hotKeyError"]')"
[ "$(binds)" = "$first_binds" ] || fail "taking the shortcut again bound it (System Settings opens)"
toggled_to ctrl+alt+p false
toggled_to ctrl+alt+p true

# The user gives the shortcut other keys in System Settings, which stores
# them in KDE's registry under the portal's component as another program's
# keys (and the registry tells the portal).
/usr/bin/python3 - <<'CHANGE' || fail "could not give the portal's shortcut other keys"
import dbus
bus = dbus.SessionBus()
registry = dbus.Interface(bus.get_object("org.kde.kglobalaccel", "/kglobalaccel"), "org.kde.KGlobalAccel")
ctrl_alt_o = 0x04000000 | 0x08000000 | 0x4F
for path in registry.allComponents():
    proxy = bus.get_object("org.kde.kglobalaccel", path)
    component = dbus.Interface(proxy, "org.kde.kglobalaccel.Component")
    name = str(proxy.Get("org.kde.kglobalaccel.Component", "uniqueName",
                         dbus_interface="org.freedesktop.DBus.Properties"))
    for action in component.shortcutNames():
        if str(action) == "toggle-overlay":
            registry.setForeignShortcut([name, "toggle-overlay", "", ""],
                                        dbus.Array([ctrl_alt_o], signature="i"))
            raise SystemExit(0)
raise SystemExit(1)
CHANGE
wait_until "the new keys in the status" field_is '["globalShortcutAssignedTrigger"]' '"Ctrl+Alt+O"'
"$LEAFSHADE" status | grep -qF "Shortcut: Ctrl+Alt+P (the desktop assigned Ctrl+Alt+O; it is changed in the desktop's settings)" ||
    fail "the status does not say where the keys changed: $("$LEAFSHADE" status)"
# The stored choice stays the user's.
field_is '["hotKeyBinding"]' '"ctrl+alt+p"' || fail "the desktop's keys replaced the stored choice"
# Both in turn: had the old keys still worked, the presses would cancel out.
press ctrl+alt+p ctrl+alt+o
wait_until "Ctrl+Alt+O alone to toggle" field_is '["userEnabled"]' false
toggled_to ctrl+alt+o true

# The next start takes the shortcut the desktop holds as it is: no bind.
"$LEAFSHADE" quit || fail "cannot quit"
wait_until "Leafshade to end" sh -c "! kill -0 $LEAFSHADE_PID"
harness_forget_pid "$LEAFSHADE_PID"
rm -f "$HARNESS_DIR/control" "$HARNESS_DIR/control.out"
kwin_start_leafshade
wait_until "the portal's verdict again" field_is '["globalShortcutAssignedTrigger"]' '"Ctrl+Alt+O"'
[ "$(binds)" = "$first_binds" ] || fail "the second start bound the shortcut again (System Settings opens)"
toggled_to ctrl+alt+o false

# Another choice is another session. Plasma 5.27 keeps each session's keys
# apart: it gets the keys asked for, still without a bind, and the old keys
# stop at once. Plasma 6 keeps the application's one shortcut: the new
# session has the keys the user gave it, and the status says so.
"$LEAFSHADE" shortcut super+shift+p || fail "cannot choose Super+Shift+P"
field_is '["hotKeyBinding"]' '"super+shift+p"' || fail "the new chord was not confirmed"
if $kde5; then
    wait_until "the new session's keys" field_is '["globalShortcutAssignedTrigger"]' null
    new_keys=super+shift+p
else
    wait_until "the application's keys" field_is '["globalShortcutAssignedTrigger"]' '"Ctrl+Alt+O"'
    new_keys=ctrl+alt+o
fi
field_is '["hotKeyError"]' null || fail "the new chord was refused: $(status_field '["hotKeyError"]')"
[ "$(binds)" = "$first_binds" ] || fail "the change bound the shortcut (System Settings opens)"
if $kde5; then
    press ctrl+alt+o super+shift+p
    wait_until "Super+Shift+P alone to toggle" field_is '["userEnabled"]' true
else
    toggled_to ctrl+alt+o true
fi
toggled_to "$new_keys" false

# None gives the shortcut up: its session closes and the keys do nothing.
closes() { grep -c "member=Close$" "$HARNESS_DIR/sessions.log"; }
closed_before=$(closes)
closed_since() { [ "$(closes)" -gt "$closed_before" ]; }
"$LEAFSHADE" shortcut none || fail "cannot choose no shortcut"
wait_until "the session to close" closed_since
press "$new_keys"
sleep 1
field_is '["userEnabled"]' false || fail "the keys still toggle after choosing none"
echo PASS
