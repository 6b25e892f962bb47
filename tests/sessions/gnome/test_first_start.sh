#!/usr/bin/env bash
# A new user's first start on GNOME with Leafshade's extension: the panel
# opens once by itself, below the top-bar item, is remembered in the
# preferences file, and does not open by itself at the next start.
source "$(dirname "$0")/../gnome-harness.sh"
EXTENSION=$(gnome_extension_folder)

gnome_harness_buses
gnome_install_extension "$EXTENSION" enabled
gnome_harness_start

PREFERENCES=$XDG_CONFIG_HOME/leafshade/preferences.json
rm -f "$PREFERENCES"
GNOME_KEEP_START_PANEL=1 gnome_start_leafshade --foreground
wait_until "the first panel" gnome_panel_is_shown
wait_until "the shell to know the first panel" gnome_panel_geometry
read -r X Y WIDTH HEIGHT < <(gnome_panel_geometry)
read -r ix iy iw ih < <(gdbus call --session --dest io.github.leafshade.Leafshade.Shell \
    --object-path /io/github/leafshade/Leafshade/Shell \
    --method io.github.leafshade.Leafshade.Shell2.GetIndicatorGeometry | tr -d '(),') ||
    fail "no indicator geometry"
[ "$Y" -ge $((iy + ih - 2)) ] && [ "$Y" -le $((iy + ih + 24)) ] ||
    fail "the first panel's top $Y is not just below the indicator ($iy+$ih)"
[ "$X" -le $((ix + iw)) ] && [ $((X + WIDTH)) -ge "$ix" ] ||
    fail "the first panel ($X..$((X + WIDTH))) is not below the indicator ($ix..$((ix + iw)))"
wait_until "the first panel to be remembered" grep -q '"firstPanelShown": true' "$PREFERENCES"

"$LEAFSHADE" quit || fail "quit"
wait_until "Leafshade to quit" sh -c "! kill -0 $LEAFSHADE_PID"
harness_forget_pid "$LEAFSHADE_PID"
GNOME_KEEP_START_PANEL=1 gnome_start_leafshade --foreground
# Past the tray's grace time, two seconds, after which a panel would open.
sleep 3
gnome_panel_is_hidden || fail "the first panel opened again at a second start"
echo "PASS"
