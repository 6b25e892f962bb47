#!/usr/bin/env bash
# The panel draws with the raster engine, and nothing in Leafshade draws with
# OpenGL: on sway, once the panel has been shown as a Wayland window, the
# program maps no graphics driver, though Mesa is installed and the toolkit
# would bring it up for the window. The user's own value of the toolkit's
# switch is kept: with decorations asked back, the toolkit loads its OpenGL
# integration as before, which shows this check would see the driver.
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

panel_shown_with default ""
mapped=$(graphics_driver_mappings "$LEAFSHADE_PID")
[ -z "$mapped" ] || fail "the panel brought the graphics driver into the process:
$mapped"
grep -E "qt\.|QT_" "$HARNESS_DIR/leafshade.log" && fail "the toolkit warned at start"
as_user "$LEAFSHADE" quit >/dev/null || fail "leafshade quit failed"
wait_until "leafshade to quit" sh -c "! kill -0 $LEAFSHADE_PID"
harness_forget_pid "$LEAFSHADE_PID"
rm -f "$LEAFSHADE_CONTROL"

panel_shown_with user-setting "QT_WAYLAND_DISABLE_WINDOWDECORATION=0"
wait_until "the graphics driver, the user having asked for the toolkit's decorations" \
    test -n "$(graphics_driver_mappings "$LEAFSHADE_PID")"
echo PASS
