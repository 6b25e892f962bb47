#!/usr/bin/env bash
# The panel on KWin at scale 1.5 in KDE's Breeze Dark colour scheme, with
# the desktop portal saying dark: the panel takes the scheme's colours, its
# status reads at 4.5:1 and the switches' tracks (the "Start at Login" box
# was nearly invisible here) at 3:1, measured on KWin's own screenshot.
# With SHOT_OUT set, the screenshot is also written there as a PNG.
source "$(dirname "$0")/kwin-harness.sh"
here=$(dirname "$0")
kwin_require_pixels
kwin_harness_start 1 1280x800 1.5
mkdir -p "$XDG_CONFIG_HOME"
cat >"$XDG_CONFIG_HOME/kdeglobals" <<'SCHEME'
[Colors:Button]
BackgroundNormal=49,54,59
ForegroundNormal=252,252,252

[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=252,252,252

[Colors:View]
BackgroundNormal=35,38,41
ForegroundNormal=252,252,252

[Colors:Window]
BackgroundNormal=49,54,59
ForegroundInactive=161,169,177
ForegroundNormal=252,252,252
SCHEME
harness_spawn settings.log /usr/bin/python3 "$here/fake_settings_portal.py" "$HARNESS_DIR/settings-calls.log" \
    --color-scheme 1
wait_until "the settings portal" grep -q '^ready$' "$HARNESS_DIR/settings-calls.log"

# In a KDE session, with its panel open as at a first start (the harness's
# own start closes every panel).
LEAFSHADE_CONTROL="$HARNESS_DIR/control"
mkfifo "$LEAFSHADE_CONTROL"
exec {LEAFSHADE_CONTROL_FD}<>"$LEAFSHADE_CONTROL"
XDG_CURRENT_DESKTOP=KDE LEAFSHADE_TEST_CONTROL="$LEAFSHADE_CONTROL" harness_spawn leafshade.log "$LEAFSHADE" \
    {LEAFSHADE_CONTROL_FD}>&-
LEAFSHADE_PID=$LAST_PID
measured() {
    local size
    size=$(kwin_screenshot Virtual-0 "$HARNESS_DIR/shot.rgb") || return 1
    /usr/bin/python3 "$here/panel_pixels.py" "$HARNESS_DIR/shot.rgb" "${size%x*}" "${size#*x}" 31363b 1.5 \
        >"$HARNESS_DIR/panel.txt"
}
wait_until "the panel in Breeze Dark's window colour" measured
sleep 1
measured || fail "the panel went"
read -r box status track color <<<"$(cat "$HARNESS_DIR/panel.txt")"
echo "$box $status $track $color"
width=$(echo "$box" | cut -d, -f3)
((width >= 400)) || fail "the panel is $width pixels wide at 1.5 ($box)"
awk "BEGIN { exit !(${status#status=} >= 4.5) }" || fail "the status reads at ${status#status=}:1"
awk "BEGIN { exit !(${track#track=} >= 3) }" || fail "the switches' tracks read at ${track#track=}:1 ($color)"
if [ -n "${SHOT_OUT:-}" ]; then
    size=$(kwin_screenshot Virtual-0 "$HARNESS_DIR/shot.rgb")
    convert -size "$size" -depth 8 "rgb:$HARNESS_DIR/shot.rgb" -resize 67% +dither -colors 64 -strip "$SHOT_OUT"
fi
echo PASS
