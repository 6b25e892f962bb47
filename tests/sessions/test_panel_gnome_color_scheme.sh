#!/usr/bin/env bash
# Without a desktop portal the panel follows GNOME's own light or dark
# setting (org.gnome.desktop.interface color-scheme, through dconf on the
# session bus), while it is open.
export HARNESS_MONITORS="A:1280x1024+0+0@1"
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/status_area.sh"
here=$(dirname "$0")
gsettings writable org.gnome.desktop.interface color-scheme >/dev/null 2>&1 ||
    { echo "SKIP: GNOME's color-scheme setting is not installed"; exit 77; }
status_area_start
export GSETTINGS_BACKEND=dconf
gsettings set org.gnome.desktop.interface color-scheme prefer-light

harness_start_leafshade
wait_until "the panel window" panel_is_shown
wait_until "the panel on the accessibility bus" "${ATSPI[@]}" extents "Quit Leafshade"
grep -q "No desktop portal settings" "$HARNESS_DIR/leafshade.log" || fail "a desktop portal answered here"

background_luminance() {
    import -window root -depth 8 "ppm:$HARNESS_DIR/shot.ppm"
    /usr/bin/python3 "$here/contrast.py" "$HARNESS_DIR/shot.ppm" $("${ATSPI[@]}" extents "Overlay status: *" label) |
        awk '{ print $4 }'
}
is_dark() { awk "BEGIN { exit !($(background_luminance) < 0.1) }"; }
is_light() { awk "BEGIN { exit !($(background_luminance) > 0.7) }"; }

wait_until "the light look" is_light
gsettings set org.gnome.desktop.interface color-scheme prefer-dark
wait_until "the panel to turn dark while open" is_dark
gsettings set org.gnome.desktop.interface color-scheme default
wait_until "the panel to turn light again" is_light
echo PASS
