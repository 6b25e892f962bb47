#!/usr/bin/env bash
# Measures the status-area item and its panel under Xvfb with a real XEmbed
# tray (trayer) and two 1920x1080 monitors, the overlay off:
#  - resident memory with the panel never opened, and after it was opened
#    and closed (target: at most 35 MB);
#  - the time from a click on the item to the panel's window being mapped,
#    warm (target: under 100 ms);
#  - voluntary context switches of all its threads over an idle period with
#    the item shown and the panel closed (target: none).
# usage: LEAFSHADE=build/release/src/desktop/leafshade bench/measure-panel.sh [idle seconds]
# With SHOW_MAPPINGS=1 it also lists the mappings that grew most (kB).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export IDLE=${1:-60}
export HARNESS_MONITORS="A:1920x1080+0+0@1 B:1920x1080+1920+0@1"
STATUS_AREA_SESSION=1 exec dbus-run-session -- bash -c '
    source "'"$here"'/../tests/sessions/harness.sh"
    source "'"$here"'/../tests/sessions/status_area.sh"
    status_area_start
    unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON
    start_tray
    # A returning user: the panel does not open by itself.
    mkdir -p "$XDG_CONFIG_HOME/leafshade"
    echo "{}" >"$XDG_CONFIG_HOME/leafshade/preferences.json"
    harness_start_leafshade
    wait_until "the item" item_is_shown
    sleep 2
    rss() { sed -n "s/^VmRSS: *//p" /proc/$LEAFSHADE_PID/status; }
    # Resident size of each mapping, largest first (to see what grew).
    mappings() { awk "/^[0-9a-f]+-[0-9a-f]+ / { name = \$6 ? \$6 : \"[anon]\" } /^Rss:/ { rss[name] += \$2 } END { for (n in rss) print rss[n], n }" /proc/$LEAFSHADE_PID/smaps | sort -rn; }
    # "<thread> <voluntary switches>" per thread; threads that end in between
    # are left out of the difference.
    per_thread() { for task in /proc/$LEAFSHADE_PID/task/*; do echo "${task##*/} $(sed -n "s/^voluntary_ctxt_switches: *//p" "$task/status")"; done | sort; }
    switches_since() { join <(echo "$1") <(per_thread) | awk "{ total += \$3 - \$2 } END { print total + 0 }"; }
    echo "RSS with the item shown, panel never opened: $(rss), of which $(sed -n "s/^RssAnon: *//p" /proc/$LEAFSHADE_PID/status) anonymous; PSS $(sed -n "s/^Pss: *//p" /proc/$LEAFSHADE_PID/smaps_rollup)"

    [ -n "${SHOW_MAPPINGS:-}" ] && mappings >"$HARNESS_DIR/before.txt"
    before=$(per_thread)
    sleep "$IDLE"
    echo "idle, item shown, panel never opened: $(switches_since "$before") voluntary context switches in $IDLE s (all threads)"

    read -r x y w h <<<"$(item_geometry)"
    xdotool mousemove $((x + w / 2)) $((y + h / 2))
    # The first opening builds the panel.
    start=$(date +%s%N)
    xdotool click 1
    wait_until "the panel" panel_is_shown
    cold=$((($(date +%s%N) - start) / 1000000))
    panel_id=$(leafshade_windows | awk "\$4 >= 300 { print \$1; exit }")
    xdotool key Escape
    wait_until "the panel to close" panel_is_hidden
    times=()
    for round in 1 2 3 4 5 6 7 8 9 10; do
        sleep 0.5
        times+=($(/usr/bin/python3 "'"$here"'/click-to-map.py" "$panel_id"))
        wait_until "the panel" panel_is_shown
        sleep 0.3
        xdotool key Escape
        wait_until "the panel to close" panel_is_hidden
    done
    echo "click to panel mapped: first opening about $cold ms (polled); warm, ms: ${times[*]}"
    sleep 2
    [ -n "${SHOW_MAPPINGS:-}" ] && mappings >"$HARNESS_DIR/after.txt" && join -1 2 -2 2 <(sort -k2 "$HARNESS_DIR/before.txt") <(sort -k2 "$HARNESS_DIR/after.txt") | awk "{ print \$3 - \$2, \$1 }" | sort -rn | head -12
    echo "RSS after the panel was opened and closed: $(rss), of which $(sed -n "s/^RssAnon: *//p" /proc/$LEAFSHADE_PID/status) anonymous; PSS $(sed -n "s/^Pss: *//p" /proc/$LEAFSHADE_PID/smaps_rollup)"
    before=$(per_thread)
    sleep "$IDLE"
    echo "idle, item shown, panel closed after use: $(switches_since "$before") voluntary context switches in $IDLE s (all threads)"
'
