#!/usr/bin/env bash
# On sway with KDE's portal back end installed and no KDE session, the
# real xdg-desktop-portal offers GlobalShortcuts, but its back end has none
# to give outside Plasma: making a session fails. Nobody holds the chord,
# so the status must not say another app may; it says the desktop's portal
# can't bind shortcuts and gives sway's own way, `bindsym`, for the chord
# chosen. The portal is Debian's, with xdg-desktop-portal-kde.
HARNESS_MONITORS="HEADLESS-1:1280x720+0+0@1"
source "$(dirname "$0")/wayland-harness.sh"
PORTAL=/usr/libexec/xdg-desktop-portal
KDE_PORTAL=/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde
for program in "$PORTAL" "$KDE_PORTAL"; do
    if [ ! -x "$program" ]; then
        echo "SKIP: $program is not installed (scripts/setup installs it)"
        exit 77
    fi
done
wayland_harness_start

# The desktop's session bus, with the portal and KDE's back end on it, the
# way a user who installed them under sway has them. Portals from 1.17 on
# pick back ends by this file; 1.16 falls back to the only one there is.
mkdir -p "$HARNESS_DIR/home/.config/xdg-desktop-portal" "$HARNESS_DIR/home/.local/share/applications"
cat >"$HARNESS_DIR/home/.local/share/applications/leafshade.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Leafshade
Exec=$LEAFSHADE
ENTRY
printf '[preferred]\ndefault=kde\n' >"$HARNESS_DIR/home/.config/xdg-desktop-portal/portals.conf"
[ "$(id -u)" -eq 0 ] && chown -R "$WAYLAND_TEST_USER:" "$HARNESS_DIR/home/.config" "$HARNESS_DIR/home/.local"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
as_user_command
harness_spawn dbus.log "${AS_USER[@]}" dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS"
wait_until "the session bus" test -S "$XDG_RUNTIME_DIR/bus"
# Each waited for by its name, which asks nobody: a call to a name not yet
# owned would have the bus start another copy.
has_owner() {
    as_user dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:"$1" | grep -q "boolean true"
}
harness_spawn kde-portal.log "${AS_USER[@]}" XDG_CURRENT_DESKTOP=sway QT_QPA_PLATFORM=wayland "$KDE_PORTAL"
wait_until "KDE's portal back end" has_owner org.freedesktop.impl.portal.desktop.kde
harness_spawn portal.log "${AS_USER[@]}" XDG_CURRENT_DESKTOP=sway "$PORTAL" --verbose
wait_until "the portal" has_owner org.freedesktop.portal.Desktop
portal_offers_shortcuts() {
    as_user dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
        org.freedesktop.DBus.Properties.Get string:org.freedesktop.portal.GlobalShortcuts string:version
}
wait_until "the portal's GlobalShortcuts" portal_offers_shortcuts

wayland_start_leafshade
status_field() {
    as_user "$LEAFSHADE" status --json | python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)$1))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }
shows() { as_user "$LEAFSHADE" status | grep -qF "$1"; }
wait_until "the portal's verdict" shows "this desktop's portal can't bind shortcuts"
# Portals from 1.19.3 on take the application ID, which names the
# installed desktop file; older ones have no registry, and nothing is said.
if grep -F "did not register Leafshade's application ID" "$HARNESS_DIR/leafshade.log"; then
    fail "the portal did not take the application ID"
fi
field_is '["hasGlobalShortcut"]' false || fail "the status claims a global shortcut"
shows 'bindsym Ctrl+Alt+p exec leafshade toggle' || fail "the status does not give sway's line: $(as_user "$LEAFSHADE" status)"
if as_user "$LEAFSHADE" status | grep -qF "used by another app"; then
    fail "the status blames another app: $(as_user "$LEAFSHADE" status)"
fi

# Another chord fares no better, and says so at once with its own line;
# the choice in force stays.
if as_user "$LEAFSHADE" shortcut super+shift+p 2>"$HARNESS_DIR/change.err"; then
    fail "a chord was taken by a portal that can bind none"
fi
grep -qF "Could not register Super+Shift+P: this desktop's portal can't bind shortcuts;" "$HARNESS_DIR/change.err" &&
    grep -qF 'bindsym Mod4+Shift+p exec leafshade toggle' "$HARNESS_DIR/change.err" ||
    fail "the command did not say why: $(cat "$HARNESS_DIR/change.err")"
field_is '["hotKeyBinding"]' '"ctrl+alt+p"' || fail "the refused chord replaced the one in force"
echo PASS
