#!/usr/bin/env bash
# Changes in the application folders on a real desktop: each is read (the
# window in front is matched to the entry that came or went), and then the
# program is idle again: no reading that starts the next one, whatever the
# change (a new folder, a rename, a folder removed).
source "$(dirname "$0")/harness.sh"
TEST_WINDOW=${LEAFSHADE_TEST_WINDOW:?set LEAFSHADE_TEST_WINDOW to the test window program}
harness_start
applications="$XDG_DATA_HOME/applications"
mkdir -p "$applications"
export XDG_DATA_DIRS="$HARNESS_DIR/no-system-entries"
# A few hundred entries, so a reading costs clock ticks that show.
for i in $(seq 1 500); do
    printf '[Desktop Entry]\nType=Application\nName=Filler %s\nName[de]=Füller %s\nExec=filler-%s %%U\n' \
        "$i" "$i" "$i" >"$applications/org.example.Filler$i.desktop"
done

status_field() {
    "$LEAFSHADE" status --json | python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)['$1']))"
}
frontmost_is() { [ "$(status_field frontmostApplication)" = "$1" ]; }

# The program's own CPU time, all threads, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$LEAFSHADE_PID/stat"; }
# Nothing changes for two seconds: the program must stay (almost) idle.
# Before the fix a change started readings five times a second for good.
# (A measure over a stretch of time: there is no event to wait for.)
stays_idle() {
    local before after
    before=$(cpu_ticks)
    sleep 2
    after=$(cpu_ticks)
    echo "$1: $((after - before)) ticks in 2 s" >>"$HARNESS_DIR/idle.txt"
    [ $((after - before)) -le 2 ] || fail "$1: $((after - before)) clock ticks of CPU in 2 s with nothing changing"
}

harness_start_leafshade
harness_spawn window.out "$TEST_WINDOW" --title late --gtk-id vendor-org.example.Late --class other,Other --no-pid
wait_until "the test window" test -s "$HARNESS_DIR/window.out"
window=$(head -n 1 "$HARNESS_DIR/window.out")
xdotool windowactivate "$window" 2>/dev/null
wait_until "the window in front, unknown" frontmost_is null
stays_idle "at rest"

# A folder made, with the window's entry in it.
mkdir "$applications/vendor"
printf '[Desktop Entry]\nType=Application\nName=Late\nExec=late-app\n' >"$applications/vendor/org.example.Late.desktop"
wait_until "the new entry" frontmost_is '"vendor-org.example.Late"'
stays_idle "after a folder and an entry were made"

# Renamed away and back.
mv "$applications/vendor/org.example.Late.desktop" "$applications/vendor/org.example.Gone.desktop"
wait_until "the renamed entry gone" frontmost_is null
stays_idle "after a rename"
mv "$applications/vendor/org.example.Gone.desktop" "$applications/vendor/org.example.Late.desktop"
wait_until "the entry back" frontmost_is '"vendor-org.example.Late"'

# The folder removed.
rm -r "$applications/vendor"
wait_until "the removed folder's entry gone" frontmost_is null
stays_idle "after a folder was removed"
cat "$HARNESS_DIR/idle.txt"
echo "PASS"
