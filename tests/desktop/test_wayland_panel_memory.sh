#!/usr/bin/env bash
# The panel draws with the raster engine, and nothing in Leafshade draws with
# OpenGL: on sway, once the panel has been shown as a Wayland window, the
# program maps no graphics driver, though Mesa is installed and the toolkit
# would bring it up for the window. A closed panel gives its window's
# buffers back a while later, and opens again, built anew, as before. The
# user's own value of the toolkit's switch is kept: with decorations asked
# back, the toolkit loads its OpenGL integration as before, which also shows
# that this check would see the driver.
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

as_user "$LEAFSHADE" quit >/dev/null || fail "leafshade quit failed"
wait_until "leafshade to quit" sh -c "! kill -0 $LEAFSHADE_PID"
harness_forget_pid "$LEAFSHADE_PID"
rm -f "$LEAFSHADE_CONTROL"

panel_shown_with user-setting "QT_WAYLAND_DISABLE_WINDOWDECORATION=0"
driver_mapped() { [ -n "$(graphics_driver_mappings "$LEAFSHADE_PID")" ]; }
wait_until "the graphics driver, the user having asked for the toolkit's decorations" driver_mapped
echo PASS
