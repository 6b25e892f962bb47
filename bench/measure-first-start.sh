#!/usr/bin/env bash
# Measures a new user's first start under Xvfb (two 1920x1080 monitors) with
# a real tray: the time from Leafshade's item appearing in the status area to
# the first panel being mapped (target: under 0.5 s), and from the start of
# the program to each. Polled every few milliseconds, so each figure is good
# to about 20 ms.
#  - trayer, an XEmbed tray: the item has appeared once its window is shown
#    inside the tray;
#  - xfce4-panel's tray, a StatusNotifierItem host: once the item is
#    registered with the host's watcher.
# usage: LEAFSHADE=build/release/src/desktop/leafshade bench/measure-first-start.sh [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export ROUNDS=${1:-5}
export HARNESS_MONITORS="A:1920x1080+0+0@1 B:1920x1080+1920+0@1"
STATUS_AREA_SESSION=1 exec dbus-run-session -- bash -c '
    source "'"$here"'/../tests/sessions/harness.sh"
    source "'"$here"'/../tests/sessions/status_area.sh"
    status_area_start
    unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON
    now_ms() { echo $(($(date +%s%N) / 1000000)); }
    registered_items() {
        dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
            org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
            string:RegisteredStatusNotifierItems 2>/dev/null | grep -o "\"[^\"/]*/" | tr -d "\"/"
    }
    item_is_registered() { [ -n "$(registered_items)" ]; }

    # One new user after another: "<item after start> <panel after start>
    # <panel after item>", in ms.
    rounds() {
        local item_shown=$1 round start item panel t
        for ((round = 0; round < ROUNDS; round++)); do
            rm -rf "$XDG_CONFIG_HOME/leafshade"
            # Watched from before the start: the harness returns only once
            # the program answers, by when both may be there.
            (
                item="" panel=""
                while [ -z "$item" ] || [ -z "$panel" ]; do
                    t=$(now_ms)
                    [ -n "$item" ] || ! $item_shown || item=$t
                    [ -n "$panel" ] || ! panel_is_shown || panel=$t
                done
                echo "$item $panel" >"$HARNESS_DIR/seen"
            ) &
            watcher=$!
            start=$(now_ms)
            harness_start_leafshade
            wait_until "the item and the first panel" sh -c "! kill -0 $watcher"
            read -r item panel <"$HARNESS_DIR/seen"
            echo "$((item - start)) $((panel - start)) $((panel - item))"
            "$LEAFSHADE" quit
            wait_until "Leafshade to quit" sh -c "! kill -0 $LEAFSHADE_PID"
            harness_forget_pid "$LEAFSHADE_PID"
        done
    }
    report() {
        awk -v tray="$1" "{ item = item \" \" \$1; panel = panel \" \" \$2; delay = delay \" \" \$3 }
            END { print tray \": item after start, ms:\" item; print tray \": first panel after start, ms:\" panel;
                  print tray \": first panel after the item, ms:\" delay }"
    }

    start_tray
    rounds item_is_shown | report "trayer (XEmbed)"
    kill "$TRAY_PID"
    wait_until "the tray to go" sh -c "! kill -0 $TRAY_PID"

    command -v xfce4-panel >/dev/null || { echo "xfce4-panel is not installed: no StatusNotifierItem figures"; exit 0; }
    mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
    cat >"$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML
    harness_spawn xfce4-panel.log xfce4-panel
    wait_until "the host'"'"'s watcher" dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher \
        /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:IsStatusNotifierHostRegistered
    rounds item_is_registered | report "xfce4-panel (StatusNotifierItem)"
'
