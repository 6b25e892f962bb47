#!/usr/bin/env bash
# On headless GNOME Shell the monitors are listed by the connectors Mutter
# gives them (what GNOME's Settings shows), with its vendor, product and
# serial, the same whether Leafshade's windows on XWayland draw the overlay
# or the extension's layers do; a monitor switched off on one side stays off
# when the extension is enabled or disabled while Leafshade runs, and gets
# no surface on either side. The second monitor is scaled (150 % where the
# framebuffer is scaled, from GNOME 48; 200 % before), so the two sides'
# areas differ from Mutter's.
GNOME_MONITORS=${GNOME_MONITORS:-"1280x720 1920x1080"}
source "$(dirname "$0")/../gnome-harness.sh"
EXTENSION=$(gnome_extension_folder)
uuid=$(basename "$EXTENSION")

gnome_harness_buses
gnome_install_extension "$EXTENSION"
gnome_harness_start
major=$(gnome-shell --version | sed -n 's/^GNOME Shell \([0-9]*\).*/\1/p')
if [ "$major" -ge 48 ]; then scale=1.5; else scale=2; fi
gnome_scale_monitor 1 "$scale"
echo "monitors: ${MONITOR_X[*]} left, ${MONITOR_W[*]} wide, at ${MONITOR_SCALE[*]}"

# Mutter's own list: "connector vendor product serial" a line, by connector.
mutter_monitors() {
    /usr/bin/python3 - <<'PYTHON'
import json, subprocess
out = subprocess.run(["busctl", "--user", "--json=short", "call", "org.gnome.Mutter.DisplayConfig",
                      "/org/gnome/Mutter/DisplayConfig", "org.gnome.Mutter.DisplayConfig", "GetCurrentState"],
                     check=True, capture_output=True, text=True).stdout
state = json.loads(out)["data"]
for monitor in sorted(state[1], key=lambda m: m[0][0]):
    print(" ".join(monitor[0]))
PYTHON
}
# Leafshade's list in the same form, with "on"/"off" after it.
leafshade_monitors() {
    "$LEAFSHADE" displays --json | /usr/bin/python3 -c '
import json, sys
for d in sorted(json.load(sys.stdin), key=lambda d: d["name"]):
    print(d["name"], d["make"], d["model"], d["serial"], "on" if d["enabled"] else "off")'
}
extension() {
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method "org.gnome.Shell.Extensions.$1Extension" "$uuid" >/dev/null || fail "$1Extension"
}
# Leafshade's list is Mutter's with each monitor's switch as given ("on off").
lists_as() {
    local switches=($1) expected="" i=0
    while read -r line; do
        expected+="$line ${switches[i]}"$'\n'
        i=$((i + 1))
    done < <(mutter_monitors)
    [ "$(leafshade_monitors)"$'\n' = "$expected" ]
}

mutter=$(mutter_monitors) || fail "Mutter's GetCurrentState"
echo "Mutter's monitors:"$'\n'"$mutter"
[ "$(wc -l <<<"$mutter")" -eq "${#MONITOR_NAMES[@]}" ] || fail "Mutter has not ${#MONITOR_NAMES[@]} monitors"
first=$(head -1 <<<"$mutter" | cut -d' ' -f1)

gnome_start_leafshade
"$LEAFSHADE" on || fail "on"
wait_until "the overlay windows on XWayland" has_overlays "${#MONITOR_NAMES[@]}"
lists_as "on on" || fail "without the extension Leafshade lists: $(leafshade_monitors); XWayland: $(xrandr --listmonitors 2>&1); Mutter: $(busctl --user call org.gnome.Mutter.DisplayConfig /org/gnome/Mutter/DisplayConfig org.gnome.Mutter.DisplayConfig GetCurrentState | head -c 3000)"
"$LEAFSHADE" displays | grep -q "^on   $first (" || fail "the titles: $("$LEAFSHADE" displays)"
"$LEAFSHADE" display "$first" off || fail "display $first off"
wait_until "one window fewer" has_overlays $((${#MONITOR_NAMES[@]} - 1))
lists_as "off on" || fail "after switching $first off: $(leafshade_monitors)"

extension Enable
wait_until "Leafshade attached to the extension" grep -q "Attached to Leafshade's GNOME Shell extension" \
    "$HARNESS_DIR/leafshade.log"
wait_until "the windows to go" has_overlays 0
wait_until "the same list from the extension's monitors" lists_as "off on"
"$LEAFSHADE" display "$first" on || fail "display $first on"
second=$(sed -n 2p <<<"$mutter" | cut -d' ' -f1)
"$LEAFSHADE" display "$second" off || fail "display $second off"
lists_as "on off" || fail "with the extension: $(leafshade_monitors)"

extension Disable
wait_until "the windows back, but for $second" has_overlays $((${#MONITOR_NAMES[@]} - 1))
lists_as "on off" || fail "after the extension went: $(leafshade_monitors)"
echo PASS
