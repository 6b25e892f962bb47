#!/usr/bin/env bash
# Measures Leafshade with its GNOME Shell extension on a headless GNOME
# Shell: the time from Ctrl+Alt+P (injected through the compositor, a
# Wayland window focused) until the overlay's windows are mapped or
# unmapped on XWayland, and from Alt+Tab to an excluded Wayland window until
# the overlay is gone (and back); and the resident memory with the overlay on. The time from the shell's compositing to the screen is not in
# the figures (the windows' mapping is what Leafshade controls).
# usage: LEAFSHADE=build/release/src/desktop/leafshade \
#        LEAFSHADE_WAYLAND_TEST_WINDOW=build/release/tests/leafshade-wayland-test-window \
#        LEAFSHADE_GNOME_EXTENSION_FORMS=build/release/src/desktop/Gnome/extension \
#        bench/measure-gnome-extension.sh [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rounds=${1:-10}
source "$here/../tests/sessions/gnome-harness.sh"
EXTENSION=$(gnome_extension_folder)
WAYLAND_WINDOW=${LEAFSHADE_WAYLAND_TEST_WINDOW:?set LEAFSHADE_WAYLAND_TEST_WINDOW}
GNOME_MONITORS="1280x720 1280x720"
gnome_harness_buses
mkdir -p "$XDG_DATA_HOME/applications"
gnome_install_extension "$EXTENSION" enabled
for id in org.example.Excluded org.example.Other; do
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s %s\n' "$id" "$WAYLAND_WINDOW" "$id" >"$XDG_DATA_HOME/applications/$id.desktop"
done
gnome_harness_start
# On the screen: an overlay hidden for an excluded application stays mapped
# with an empty shape.
overlays_mapped() { overlays_on_screen "$1"; }
harness_spawn excluded.out "$WAYLAND_WINDOW" org.example.Excluded
wait_until "the excluded window" gnome_window_focused org.example.Excluded
gnome_start_leafshade
"$LEAFSHADE" on >/dev/null
wait_until "the overlay" overlays_mapped 2
echo "resident memory with the overlay on: $(awk '/^VmRSS/ {print $2, $3}' /proc/"$LEAFSHADE_PID"/status)"
"$LEAFSHADE" exclude add org.example.Excluded >/dev/null
wait_until "the overlay paused" overlays_mapped 0
harness_spawn other.out "$WAYLAND_WINDOW" org.example.Other
wait_until "the other window" gnome_window_focused org.example.Other
wait_until "the overlay back" overlays_mapped 2
/usr/bin/python3 "$here/gnome_latency.py" "$rounds"
