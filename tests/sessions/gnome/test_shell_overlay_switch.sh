#!/usr/bin/env bash
# The extension disabled while the overlay is on: Leafshade's windows on
# XWayland take over; enabled again, the shell's layers come back and the
# windows go. Screenshots taken one after the other all the while show, on
# each monitor, the texture at the intensity or, for a moment, none: never
# the texture twice over nor an opaque tile. With the Wayland panel,
# Leafshade does not connect to XWayland until its windows are needed.
source "$(dirname "$0")/../gnome-harness.sh"
EXTENSION=$(gnome_extension_folder)
uuid=$(basename "$EXTENSION")
json_field() { /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)['$1']))"; }

gnome_harness_buses
gnome_install_extension "$EXTENSION" enabled
export LEAFSHADE_TEST_SCREENSHOTS_KEEP_OVERLAY="$HARNESS_DIR/screenshots-keep-overlay"
touch "$LEAFSHADE_TEST_SCREENSHOTS_KEEP_OVERLAY"
gnome_harness_start
GNOME_KEEP_START_PANEL=1 gnome_start_leafshade
wait_until "Leafshade attached to the extension" grep -q "Attached to Leafshade's GNOME Shell extension" \
    "$HARNESS_DIR/leafshade.log"
"$LEAFSHADE" intensity 0.3 || fail "intensity"
"$LEAFSHADE" on || fail "on"
gnome_prepare_blend
wait_until "the shell's layers" gnome_overlay_blends_at 0.3
[ "$(overlay_count)" -eq 0 ] || fail "overlay windows beside the shell's layers"
x11_when_drawn=$(gnome_leafshade_x11_connections)
echo "panel $(leafshade_ask panel); Leafshade's connections to XWayland: $x11_when_drawn"
if [[ $(leafshade_ask panel) == *" platform=wayland" ]]; then
    [ "$x11_when_drawn" -eq 0 ] || fail "Leafshade has $x11_when_drawn connections to XWayland"
fi

extension() {
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method "org.gnome.Shell.Extensions.$1Extension" "$uuid" >/dev/null || fail "$1Extension"
}
# Watches the screen while `$@` switches paths.
watch_switch() {
    local frames="$HARNESS_DIR/frames-$1.txt"
    shift
    /usr/bin/python3 "$GNOME_HARNESS_TOOLS/gnome_classify_frames.py" 6 0.3 "$GNOME_LAYOUT_WIDTH" \
        "${GNOME_BLEND_MONITORS[@]}" >"$frames" &
    local watcher=$!
    sleep 1
    "$@"
    wait "$watcher" || fail "the screenshots failed"
    echo "$(wc -l <"$frames") screenshots: $(sort "$frames" | uniq -c | tr -s ' \n' ' ')"
    ! grep -q other "$frames" || fail "a screenshot showed something else than the texture or nothing"
}

watch_switch disable extension Disable
wait_until "the overlay windows on XWayland" has_overlays "${#MONITOR_NAMES[@]}"
x11_with_windows=$(gnome_leafshade_x11_connections)
echo "with the windows on XWayland: $x11_with_windows connections"
[ "$x11_with_windows" -gt 0 ] || fail "the windows came on no connection of Leafshade's"
gnome_overlay_blends_at 0.3 || fail "the windows do not show the texture: $(cat "$HARNESS_DIR/blend.txt")"
"$LEAFSHADE" status | grep -qx "Capture: Screenshots and screen sharing include the texture." ||
    fail "without the extension the status says: $("$LEAFSHADE" status | grep Capture)"

watch_switch enable extension Enable
wait_until "the windows to go" has_overlays 0
gnome_overlay_blends_at 0.3 || fail "the layers do not show the texture: $(cat "$HARNESS_DIR/blend.txt")"
echo PASS
