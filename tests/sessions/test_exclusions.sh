#!/usr/bin/env bash
# Excluded applications on a real X server: windows of small X clients of
# our own are matched to desktop entries in a private data folder by each
# identity rule, and the overlay leaves the screen while an excluded one is
# active and comes back, the same windows, when it is not.
source "$(dirname "$0")/harness.sh"
TEST_WINDOW=${LEAFSHADE_TEST_WINDOW:?set LEAFSHADE_TEST_WINDOW to the test window program}
harness_start
monitors=${#MONITOR_NAMES[@]}
applications="$XDG_DATA_HOME/applications"
mkdir -p "$applications/vendor"
# Nothing of the machine's own entries: only ours count.
export XDG_DATA_DIRS="$HARNESS_DIR/no-system-entries"

entry() {
    local file=$1 name=$2
    shift 2
    printf '[Desktop Entry]\nType=Application\nName=%s\n' "$name" >"$applications/$file"
    printf '%s\n' "$@" >>"$applications/$file"
}
entry org.example.Gtk.desktop "Gtk App" "Exec=gtk-app"
entry vendor/org.example.Kde.desktop "Kde App" "Exec=kde-app"
entry wmclass.desktop "WM Class App" "Exec=wm-class-app" "StartupWMClass=WmClassApp"
entry Org.Example.Cased.desktop "Cased App" "Exec=cased-app"
entry org.example.Program.desktop "Program App" "Exec=$TEST_WINDOW --title x"
entry org.example.Editor.desktop "Editor" "Exec=editor"

status_field() {
    "$LEAFSHADE" status --json | python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)['$1']))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }

# Opens a test window; sets WIN_<name> and PID_<name>.
open_window() {
    local name=$1
    shift
    harness_spawn "window-$name.out" "$TEST_WINDOW" --title "window-$name" "$@"
    printf -v "PID_$name" '%s' "$LAST_PID"
    wait_until "the window $name" test -s "$HARNESS_DIR/window-$name.out"
    printf -v "WIN_$name" '%s' "$(head -n 1 "$HARNESS_DIR/window-$name.out")"
}
window_of() { local variable="WIN_$1"; echo "${!variable}"; }
activate() { xdotool windowactivate "$(window_of "$1")" 2>/dev/null; }
frontmost_is() { field_is frontmostApplication "$1"; }
activated_as() {
    activate "$1"
    wait_until "$1 to be frontmost as $2" frontmost_is "$2"
}

# On the screen, that is: an overlay hidden for an excluded application stays
# mapped with an empty shape.
overlays_mapped() { overlays_on_screen "$1"; }

harness_start_leafshade
leafshade_do on
wait_until "the overlay" overlays_mapped "$monitors"

# Each identity rule once; the others would not match these windows, and
# only the program rule sees _NET_WM_PID (--no-pid elsewhere).
open_window gtk --gtk-id org.example.Gtk --class other,Other --no-pid
open_window kde --kde-desktop-file vendor-org.example.Kde --class other,Other --no-pid
open_window wmclass --class wm-class-app,WmClassApp --no-pid
open_window cased --class org.example.cased,Whatever --no-pid
open_window program --class unknown,Unknown
open_window editor --gtk-id org.example.Editor --no-pid
open_window nobody --class unknown,Unknown --no-pid
open_window dialog --class unknown,Unknown --no-pid --transient-for "$WIN_gtk"
activated_as gtk '"org.example.Gtk"'
activated_as kde '"vendor-org.example.Kde"'
activated_as wmclass '"wmclass"'
activated_as cased '"Org.Example.Cased"'
activated_as program '"org.example.Program"'
activated_as nobody null
activated_as dialog '"org.example.Gtk"'

# The command line: IDs and files, errors that change nothing.
"$LEAFSHADE" exclude add org.example.Gtk || fail "exclude add by ID"
"$LEAFSHADE" exclude add "$applications/wmclass.desktop" || fail "exclude add by path"
if out=$("$LEAFSHADE" exclude add org.example.Missing 2>&1); then fail "an unknown ID was accepted"; fi
[ "$("$LEAFSHADE" exclude add org.example.Missing >/dev/null 2>&1; echo $?)" -eq 2 ] || fail "unknown ID exit status"
grep -q 'no installed application has the ID "org.example.Missing"' <<<"$out" || fail "unclear error: $out"
[ "$("$LEAFSHADE" exclude add "$HARNESS_DIR/nothing.desktop" >/dev/null 2>&1; echo $?)" -eq 2 ] ||
    fail "an unreadable file was accepted"
expected_list=$(printf 'org.example.Gtk\tGtk App\nwmclass\tWM Class App')
[ "$("$LEAFSHADE" exclude list)" = "$expected_list" ] || fail "exclude list: $("$LEAFSHADE" exclude list)"
"$LEAFSHADE" status | grep -q "^Excluded applications: .*WM Class App" || fail "plain status"

# A name with a newline and a tab in it (a desktop file spells them \n and
# \t) is printed escaped, so it reads as one entry of two columns in every
# list, and in the status.
entry org.example.TwoLines.desktop 'Two\nLines\tTabbed \\ Slash' "Exec=two-lines"
escaped_name='Two\nLines\tTabbed \\ Slash'
"$LEAFSHADE" exclude add org.example.TwoLines || fail "exclude add of a name with a newline"
expected=$(printf 'org.example.Gtk\tGtk App\norg.example.TwoLines\t%s\nwmclass\tWM Class App' "$escaped_name")
[ "$("$LEAFSHADE" exclude list)" = "$expected" ] || fail "exclude list with a newline: $("$LEAFSHADE" exclude list)"
"$LEAFSHADE" applications | grep -qxF "$(printf 'org.example.TwoLines\t%s' "$escaped_name")" ||
    fail "applications with a newline: $("$LEAFSHADE" applications)"
"$LEAFSHADE" status | grep -qxF "Excluded applications: Gtk App, $escaped_name, WM Class App" ||
    fail "status with a newline: $("$LEAFSHADE" status)"
"$LEAFSHADE" exclude remove org.example.TwoLines || fail "exclude remove of a name with a newline"

# The dialog of an excluded application is active: the overlay is off the
# screen; another application brings the same windows back, nothing drawn.
wait_until "the overlay to leave for the dialog" overlays_mapped 0
field_is isExcludedAppActive true || fail "gate not closed"
before=$(leafshade_stats | cut -d' ' -f1,2)
activated_as editor '"org.example.Editor"'
wait_until "the overlay back" overlays_mapped "$monitors"
activated_as gtk '"org.example.Gtk"'
wait_until "the overlay to leave again" overlays_mapped 0
activated_as editor '"org.example.Editor"'
wait_until "the overlay back again" overlays_mapped "$monitors"
[ "$(leafshade_stats | cut -d' ' -f1,2)" = "$before" ] || fail "rendered or made windows: $before, now $(leafshade_stats)"

# Closing the excluded window that is in front brings the overlay back.
activated_as wmclass '"wmclass"'
wait_until "the overlay to leave for wmclass" overlays_mapped 0
kill "$PID_wmclass"
harness_forget_pid "$PID_wmclass"
wait_until "the overlay after closing the excluded window" overlays_mapped "$monitors"
field_is isExcludedAppActive false || fail "gate still closed"

# What a window says about itself is kept, but not past a change: a window
# known under one class that takes another is matched by the new one.
open_window renamed --class unknown,Unknown --no-pid
activated_as renamed null
activated_as editor '"org.example.Editor"'
xdotool set_window --classname wm-class-app --class WmClassApp "$WIN_renamed"
activated_as renamed '"wmclass"'
wait_until "the overlay to leave for the renamed window" overlays_mapped 0
activated_as editor '"org.example.Editor"'
wait_until "the overlay back after the renamed window" overlays_mapped "$monitors"

# On the way from one window to the next the manager names no window for a
# moment (openbox does at every change); between two excluded applications
# that moment is not an application in front, so the overlay does not flash
# up. The status stream shows every change the program made.
activated_as gtk '"org.example.Gtk"'
wait_until "the overlay to leave for gtk" overlays_mapped 0
harness_spawn watch.jsonl "$LEAFSHADE" status --watch --json
watch_pid=$LAST_PID
wait_until "the status stream" test -s "$HARNESS_DIR/watch.jsonl"
quick=0
rounds=0
for target in renamed gtk renamed gtk renamed; do
    started=$(date +%s%N)
    xprop -root -f _NET_ACTIVE_WINDOW 32x -set _NET_ACTIVE_WINDOW 0
    activate "$target"
    # A moment with no window longer than the program waits out is a real
    # moment with nothing in front; only quick ones count.
    [ $(($(date +%s%N) - started)) -lt 80000000 ] && quick=$((quick + 1))
    rounds=$((rounds + 1))
    wait_until "$target in front" sh -c "[ \"\$(xdotool getactivewindow)\" = $(window_of "$target") ]"
done
activated_as gtk '"org.example.Gtk"'
nulls=$(/usr/bin/python3 -c '
import json, sys
print(sum(1 for line in open(sys.argv[1]) if line.strip() and json.loads(line)["frontmostApplication"] is None))
' "$HARNESS_DIR/watch.jsonl")
[ "$quick" -gt 0 ] || fail "no quick change of window in $rounds rounds (machine too slow to show it)"
[ "$nulls" -le $((rounds - quick)) ] ||
    fail "no application in front reported $nulls times in $quick quick changes between excluded windows"
overlays_mapped 0 || fail "the overlay is back between two excluded applications"
# A manager that names no window for longer means it: nothing is in front.
xprop -root -f _NET_ACTIVE_WINDOW 32x -set _NET_ACTIVE_WINDOW 0
wait_until "no application in front" frontmost_is null
wait_until "the overlay with nothing in front" overlays_mapped "$monitors"
kill "$watch_pid"
harness_forget_pid "$watch_pid"
activated_as editor '"org.example.Editor"'

# An entry written while Leafshade runs is found, for the window already
# in front too.
open_window late --gtk-id org.example.Late --class other,Other --no-pid
activated_as late null
entry org.example.Late.desktop "Late App" "Exec=late-app"
wait_until "the new entry" frontmost_is '"org.example.Late"'

# Starting while an excluded application is in front: the gate is closed
# and the overlay stays off the screen from the first moment.
activated_as gtk '"org.example.Gtk"'
kill "$LEAFSHADE_PID"
wait "$LEAFSHADE_PID" 2>/dev/null || true
harness_forget_pid "$LEAFSHADE_PID"
harness_start_leafshade
field_is isExcludedAppActive true || fail "gate open at start"
field_is statusText '"Paused for excluded app"' || fail "status at start: $(status_field statusText)"
overlays_mapped 0 || fail "overlay shown at start"

# Opening the panel over the excluded application: the panel takes the
# focus, but Leafshade's own window is not the application in front, so the
# pause holds and the panel says why.
"$LEAFSHADE" || fail "a second start to open the panel"
wait_until "the panel window" panel_window_is_shown
panel=$(xdotool search --onlyvisible --name '^Leafshade$' | head -n 1)
wait_until "the panel to take the focus" sh -c "[ \"\$(xdotool getactivewindow)\" = $panel ]"
leafshade_stats >/dev/null
field_is isExcludedAppActive true || fail "the panel in front lifted the pause"
field_is statusText '"Paused for excluded app"' || fail "status with the panel open: $(status_field statusText)"
field_is frontmostApplication '"org.example.Gtk"' || fail "frontmost with the panel open: $(status_field frontmostApplication)"
overlays_mapped 0 || fail "the overlay came back when the panel opened"
wmctrl -c Leafshade
wait_until "the panel window to close" sh -c '! xdotool search --onlyvisible --name "^Leafshade\$"'
field_is isExcludedAppActive true || fail "closing the panel lifted the pause"

"$LEAFSHADE" exclude remove org.example.Gtk || fail "exclude remove"
wait_until "the overlay after removing the exclusion" overlays_mapped "$monitors"
[ "$("$LEAFSHADE" exclude remove org.example.Gtk >/dev/null 2>&1; echo $?)" -eq 1 ] ||
    fail "removing an application that is not excluded succeeded"
echo PASS
