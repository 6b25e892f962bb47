#!/usr/bin/env bash
# The panel draws with the raster engine, and nothing in Leafshade draws with
# OpenGL: on sway, once the panel has been shown as a Wayland window, the
# program maps no graphics driver, though Mesa is installed and the toolkit
# would bring it up for the window. A closed panel gives its window's
# buffers back a while later, and opens again, built anew, as before. The
# check would see the driver: OpenGL widgets, which the user can ask for,
# bring it in. The user's own value of the toolkit's decoration switch is
# kept.
source "$(dirname "$0")/wayland-harness.sh"
source "$(dirname "$0")/graphics_driver.sh"
require_mesa
wayland_harness_start

panel_shown_with() {
    # A wrapper keeps the process id and adds the user's environment.
    local wrapper="$HARNESS_DIR/leafshade-$1"
    printf '#!/bin/sh\n%s exec %s "$@"\n' "$2" "$LEAFSHADE" >"$wrapper"
    chmod 755 "$wrapper"
    local real=$LEAFSHADE
    LEAFSHADE=$wrapper HARNESS_KEEP_PANEL=1 wayland_start_leafshade
    LEAFSHADE=$real
    wait_until "the panel window" wayland_panel_is_shown
}

no_driver() {
    local mapped
    mapped=$(graphics_driver_mappings "$LEAFSHADE_PID")
    [ -z "$mapped" ] || fail "$1 brought the graphics driver into the process:
$mapped"
}

panel_shown_with default ""
no_driver "the panel"
grep -E "qt\.|QT_" "$HARNESS_DIR/leafshade.log" && fail "the toolkit warned at start"

# The toolkit's buffers are shared-memory files of this name; the overlay,
# off here, names its own otherwise.
buffers_given_back() { [ "$(window_buffers)" -eq 0 ]; }
window_buffers() { grep -c "memfd:wayland-shm" "/proc/$LEAFSHADE_PID/maps" || true; }
[ "$(window_buffers)" -gt 0 ] || fail "no window buffers to watch: $(grep memfd "/proc/$LEAFSHADE_PID/maps")"
swaymsg -q '[app_id="^leafshade$"] kill' || fail "cannot close the panel window"
wait_until "the panel window to close" wayland_panel_is_gone
wait_until "the closed panel's buffers to be given back" buffers_given_back

as_user "$LEAFSHADE" >/dev/null || fail "leafshade did not open the running one's panel"
wait_until "the panel window again" wayland_panel_is_shown
no_driver "the panel built again"

quit_leafshade() {
    as_user "$LEAFSHADE" quit >/dev/null || fail "leafshade quit failed"
    wait_until "leafshade to quit" sh -c "! kill -0 $LEAFSHADE_PID"
    harness_forget_pid "$LEAFSHADE_PID"
}
quit_leafshade

# The check sees the driver where it is: with the user asking the toolkit to
# compose its widgets through OpenGL, the driver comes in.
driver_mapped() { [ -n "$(graphics_driver_mappings "$LEAFSHADE_PID")" ]; }
panel_shown_with opengl-widgets "QT_WIDGETS_RHI=1"
wait_until "the graphics driver, the user having asked for OpenGL widgets" driver_mapped
quit_leafshade

# The user's own value of the decoration switch is kept: Qt 6.4 then brings
# EGL up again to ask about decorations. Later versions (Debian 13's 6.8) ask
# no driver for that, so there the value changes nothing to be seen.
panel_shown_with user-setting "QT_WAYLAND_DISABLE_WINDOWDECORATION=0"
qt_minor=$(grep -o 'libQt6Gui\.so\.6\.[0-9]*' "/proc/$LEAFSHADE_PID/maps" | head -n 1 | sed 's/.*\.//')
[ -n "$qt_minor" ] || fail "cannot tell which Qt the program runs on"
if [ "$qt_minor" -le 4 ]; then
    wait_until "the graphics driver, the user having asked for the toolkit's decorations" driver_mapped
fi
echo PASS
