#!/usr/bin/env bash
# Without a desktop portal the panel follows GNOME's own light or dark
# setting (org.gnome.desktop.interface color-scheme, through dconf on the
# session bus) while it is open, on GNOME; elsewhere it leaves GNOME's
# setting, and the library that reads it, alone.
export HARNESS_MONITORS="A:1280x1024+0+0@1"
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/status_area.sh"
here=$(dirname "$0")
gsettings writable org.gnome.desktop.interface color-scheme >/dev/null 2>&1 ||
    { echo "SKIP: GNOME's color-scheme setting is not installed"; exit 77; }
status_area_start
export GSETTINGS_BACKEND=dconf

background_luminance() {
    import -window root -depth 8 "ppm:$HARNESS_DIR/shot.ppm"
    /usr/bin/python3 "$here/contrast.py" "$HARNESS_DIR/shot.ppm" $("${ATSPI[@]}" extents "Overlay status: *" label) |
        awk '{ print $4 }'
}
is_dark() { awk "BEGIN { exit !($(background_luminance) < 0.1) }"; }
is_light() { awk "BEGIN { exit !($(background_luminance) > 0.7) }"; }
gio_mapped() { grep -q libgio "/proc/$LEAFSHADE_PID/maps"; }
start_with_panel() {
    harness_start_leafshade
    wait_until "the panel window" panel_is_shown
    wait_until "the panel on the accessibility bus" "${ATSPI[@]}" extents "Quit Leafshade"
    grep -q "No desktop portal settings" "$HARNESS_DIR/leafshade.log" || fail "a desktop portal answered here"
}

# Not on GNOME: the setting says dark, the panel stays light.
gsettings set org.gnome.desktop.interface color-scheme prefer-dark
start_with_panel
wait_until "the light look" is_light
! gio_mapped || fail "GIO was loaded outside GNOME"
"$LEAFSHADE" quit >/dev/null || fail "leafshade quit failed"
wait_until "leafshade to quit" sh -c "! kill -0 $LEAFSHADE_PID"
harness_forget_pid "$LEAFSHADE_PID"

export XDG_CURRENT_DESKTOP=GNOME
gsettings set org.gnome.desktop.interface color-scheme prefer-light
start_with_panel
wait_until "the light look" is_light
gsettings set org.gnome.desktop.interface color-scheme prefer-dark
wait_until "the panel to turn dark while open" is_dark
gsettings set org.gnome.desktop.interface color-scheme default
wait_until "the panel to turn light again" is_light
echo PASS
