#!/usr/bin/env bash
# The panel in the desktop's light or dark look, followed while it is open:
# a desktop portal on the session bus says light, then dark, then light
# again. Every text and switch is measured on real screenshots: text at 4.5:1
# against what is behind it, a switch's track at 3:1.
export HARNESS_MONITORS="A:1280x1024+0+0@1"
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/status_area.sh"
status_area_start
here=$(dirname "$0")
harness_spawn settings.log /usr/bin/python3 "$here/fake_settings_portal.py" "$HARNESS_DIR/settings-calls.log" \
    --color-scheme 2
wait_until "the settings portal" grep -q '^ready$' "$HARNESS_DIR/settings-calls.log"

harness_start_leafshade
wait_until "the panel window" panel_is_shown
wait_until "the panel on the accessibility bus" "${ATSPI[@]}" extents "Quit Leafshade"
grep -q "^ReadAll org.freedesktop.appearance$" "$HARNESS_DIR/settings-calls.log" ||
    fail "the portal's appearance settings were not read"

shoot() { import -window root -depth 8 "ppm:$HARNESS_DIR/shot.ppm"; }
# "<ratio> <background> <foreground> <background luminance>" in an element's box.
measure_box() { /usr/bin/python3 "$here/contrast.py" "$HARNESS_DIR/shot.ppm" "$@"; }
box_of() { "${ATSPI[@]}" extents "$@" || fail "no shown element $*"; }
background_luminance() {
    shoot
    measure_box $(box_of "Overlay status: *" label) | awk '{ print $4 }'
}
is_dark() { awk "BEGIN { exit !($(background_luminance) < 0.1) }"; }
is_light() { awk "BEGIN { exit !($(background_luminance) > 0.7) }"; }

# Each element and the least contrast its text (or track) must have.
check_contrast() {
    local scheme=$1 name role least box x y w h reading ratio
    shoot
    cp "$HARNESS_DIR/shot.ppm" "$HARNESS_DIR/panel-$scheme.ppm"
    while IFS=$'\t' read -r name role least; do
        # "-": any role (a button with a menu is a "push button menu" on
        # newer AT-SPI).
        if [ "$role" = - ]; then box=$(box_of "$name"); else box=$(box_of "$name" "$role"); fi
        read -r x y w h <<<"$box"
        if [ "$least" = track ]; then
            # The switch's track, at the trailing end of its row, as high
            # as the track.
            reading=$(measure_box $((x + w - 44)) $((y + (h - 22) / 2)) 44 22)
            least=3
        else
            reading=$(measure_box "$x" "$y" "$w" "$h")
        fi
        ratio=${reading%% *}
        echo "$scheme	$name	$role	$box	$reading" >>"$HARNESS_DIR/contrast.txt"
        awk "BEGIN { exit !($ratio >= $least) }" || fail "$scheme: $name reads at $reading (wants $least:1)"
    done <<'ELEMENTS'
Overlay status: Disabled	label	4.5
Paper texture	check box	track
Soft Wove	radio button	4.5
Intensity	label	4.5
Excluded Applications	-	4.5
Pause for Full-Screen Windows	check box	4.5
Pause for Full-Screen Windows	check box	track
Global overlay shortcut	combo box	4.5
Start at Login	check box	4.5
Start at Login	check box	track
Leafshade version *	label	4.5
Screenshots and screen sharing include the texture.	label	4.5
Quit Leafshade	button	4.5
ELEMENTS
}

set_scheme() {
    dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop /org/leafshade/test \
        org.leafshade.test.FakeSettings.SetColorScheme "uint32:$1" >/dev/null || fail "the portal took no scheme $1"
}

wait_until "the light look" is_light
check_contrast light
set_scheme 1
wait_until "the panel to turn dark while open" is_dark
check_contrast dark
set_scheme 2
wait_until "the panel to turn light again" is_light
cat "$HARNESS_DIR/contrast.txt"
echo PASS
