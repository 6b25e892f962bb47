#!/usr/bin/env bash
# One picture for scripts/screenshots, in a session of its own: the monitors
# in HARNESS_MONITORS, the look SHOT_SCHEME (1 dark, 2 light), written to
# SHOT_OUT, scaled to SHOT_RESIZE percent.
tests=$(cd "$(dirname "$0")/../tests/sessions" && pwd)
source "$tests/harness.sh"
source "$tests/status_area.sh"
status_area_start
harness_spawn settings.log /usr/bin/python3 "$tests/fake_settings_portal.py" "$HARNESS_DIR/settings-calls.log" \
    --color-scheme "$SHOT_SCHEME"
wait_until "the settings portal" grep -q '^ready$' "$HARNESS_DIR/settings-calls.log"
start_tray

# A page of text under the texture.
harness_spawn window.log xmessage -geometry 620x330+60+150 -xrm '*background: #fdfdfb' -xrm '*foreground: #222' \
    -fn -misc-fixed-medium-r-normal--18-*-*-*-*-*-iso10646-1 -buttons "" "$(
        cat <<'TEXT'
Leafshade lays a faint paper texture over every display.

It is drawn in a window that takes no clicks and stays above
the others, on each monitor at its own scale, at the intensity
you choose, and pauses where you tell it to: for excluded
applications, outside your daily hours, or while a full-screen
window is in front.

Turn it on and off from the status area, with a shortcut,
or from the command line:  leafshade toggle
TEXT
    )"
wait_until "the page" sh -c 'xdotool search --onlyvisible --class xmessage >/dev/null'

# A returning user with the texture on.
mkdir -p "$XDG_CONFIG_HOME/leafshade"
echo '{"userEnabled": true, "texturePresetID": "painters-press", "textureIntensity": 0.3, "firstPanelShown": true}' \
    >"$XDG_CONFIG_HOME/leafshade/preferences.json"
harness_start_leafshade
wait_until "the item" item_is_shown
read -r x y w h <<<"$(item_geometry)"
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
wait_until "the panel" panel_is_shown
# Away from the controls, so no hover shows.
xdotool mousemove 5 700
sleep 1
import -window root "$HARNESS_DIR/shot.png"
convert "$HARNESS_DIR/shot.png" -resize "${SHOT_RESIZE}%" +dither -colors 64 -strip -define png:compression-level=9 "$SHOT_OUT"
