#!/usr/bin/env bash
# Leafshade's GNOME Shell extension on a headless GNOME Shell serves the one
# Leafshade attached to it and nobody else: a stranger on the session bus is
# refused every call and hears none of its signals; a second Leafshade is
# refused until the first leaves, then takes over; a grab dies with the
# Leafshade that made it, even one killed outright; a program that takes the
# extension's bus name first is not attached to, and Leafshade attaches to
# the extension once the name passes to it; disabling and enabling the
# extension loses the shortcut, says so in the status, and brings it back;
# an extension that names another program as Leafshade's refuses this one.
source "$(dirname "$0")/../gnome-harness.sh"
EXTENSION=$(gnome_extension_folder)
WAYLAND_WINDOW=${LEAFSHADE_WAYLAND_TEST_WINDOW:?set LEAFSHADE_WAYLAND_TEST_WINDOW to the Wayland test window}
uuid=$(basename "$EXTENSION")
BUS_TOOL=("/usr/bin/python3" "$GNOME_HARNESS_TOOLS/gnome_leafshade_bus.py")

gnome_install_extension "$EXTENSION" enabled
mkdir -p "$XDG_DATA_HOME/applications"
for id in org.example.Writer org.example.Viewer; do
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s %s\n' "${id#org.example.}" "$WAYLAND_WINDOW" "$id" \
        >"$XDG_DATA_HOME/applications/$id.desktop"
done
gnome_harness_start

# The status of the Leafshade whose runtime folder is $XDG_RUNTIME_DIR.
status_field() {
    "$LEAFSHADE" status --json | /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)['$1']))"
}
field_is() { [ "$(status_field "$1")" = "$2" ]; }
field_has() { case $(status_field "$1") in *"$2"*) return 0 ;; esac; return 1; }

extensions_call() {
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method "org.gnome.Shell.Extensions.$1" "$uuid" >/dev/null || fail "the shell refused $1"
}
indicator_geometry() {
    gdbus call --session --dest io.github.leafshade.Leafshade.Shell --object-path /io/github/leafshade/Leafshade/Shell \
        --method io.github.leafshade.Leafshade.Shell2.GetIndicatorGeometry
}
indicator_shown() { [ "$(indicator_geometry)" != "(0, 0, 0, 0)" ]; }
indicator_hidden() { [ "$(indicator_geometry)" = "(0, 0, 0, 0)" ]; }

# The chord toggles the overlay: the grab is Leafshade's and works.
chord_toggles() {
    local before after
    before=$(status_field userEnabled)
    after=$([ "$before" = true ] && echo false || echo true)
    gnome_keys Control_L+Alt_L+p
    wait_until "$1" field_is userEnabled "$after"
}

# Which program holds Ctrl+Alt+P: the shell's answer to another holder.
chord_is_free() {
    harness_spawn "hold-$1.out" /usr/bin/python3 "$GNOME_HARNESS_TOOLS/gnome_hold_accelerator.py" '<Control><Alt>p'
    local holder=$LAST_PID
    wait_until "the shell's answer to another holder" test -s "$HARNESS_DIR/hold-$1.out"
    kill "$holder"
    wait "$holder" 2>/dev/null || true
    harness_forget_pid "$holder"
    [ "$(cat "$HARNESS_DIR/hold-$1.out")" != 0 ]
}

harness_spawn writer.out "$WAYLAND_WINDOW" org.example.Writer
wait_until "the window org.example.Writer to have the focus" gnome_window_focused org.example.Writer
GNOME_KEEP_START_PANEL=1 gnome_start_leafshade
wait_until "Leafshade to attach" field_is hasGlobalShortcut true
wait_until "the Wayland window in front" field_is frontmostApplication '"org.example.Writer"'
indicator_shown || fail "no top-bar item with Leafshade attached"

# A stranger: listening from before the focus changes and the chord is
# pressed, then calling every method.
harness_spawn listener.out "${BUS_TOOL[@]}" listen
wait_until "the listener" grep -q '^listening$' "$HARNESS_DIR/listener.out"
harness_spawn viewer.out "$WAYLAND_WINDOW" org.example.Viewer
wait_until "Leafshade to hear of the new focus" field_is frontmostApplication '"org.example.Viewer"'
chord_toggles "the chord to turn the overlay on"
"${BUS_TOOL[@]}" calls >"$HARNESS_DIR/calls.out" 2>&1 || fail "the stranger's calls failed: $(cat "$HARNESS_DIR/calls.out")"
expected="Attach org.freedesktop.DBus.Error.AccessDenied
GrabAccelerator org.freedesktop.DBus.Error.AccessDenied
UngrabAccelerator org.freedesktop.DBus.Error.AccessDenied
GetFocus org.freedesktop.DBus.Error.AccessDenied
GetOverviewActive org.freedesktop.DBus.Error.AccessDenied
UngrabAccelerator* refused 399"
[ "$(cat "$HARNESS_DIR/calls.out")" = "$expected" ] ||
    fail "a stranger was served: $(cat "$HARNESS_DIR/calls.out")"
# None of the stranger's calls cost Leafshade its chord, and the stranger
# heard neither the focus nor the chord.
chord_toggles "the chord to keep working after the stranger"
if grep '^signal' "$HARNESS_DIR/listener.out"; then fail "a stranger heard the extension's signals"; fi
field_is hasGlobalShortcut true || fail "the stranger's calls cost the shortcut"

# A second Leafshade of the same user is refused while the first is
# attached, and says so. On one display a second start finds the first
# through the display's abstract address and hands over to it; started in a
# network namespace of its own (which only root can make) with a runtime
# folder of its own, it sees neither, and the extension is the last guard.
second=true
if [ "$(id -u)" -ne 0 ] || ! unshare --net true 2>/dev/null; then
    echo "note: not root, so no second Leafshade on this display (it needs a network namespace of its own)"
    second=false
fi
if $second; then
    second_env=(env XDG_RUNTIME_DIR="$HARNESS_DIR/runtime2" XDG_CONFIG_HOME="$HOME/.config2"
        XDG_STATE_HOME="$HOME/.state2" XDG_CACHE_HOME="$HOME/.cache2" WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY")
    mkdir -p -m 700 "$HARNESS_DIR/runtime2"
    harness_spawn second.log unshare --net "${second_env[@]}" "$LEAFSHADE" --autostart
    SECOND_PID=$LAST_PID
    second_field() {
        "${second_env[@]}" "$LEAFSHADE" status --json |
            /usr/bin/python3 -c "import json, sys; print(json.dumps(json.load(sys.stdin)['$1']))"
    }
    second_field_is() { [ "$(second_field "$1")" = "$2" ]; }
    wait_until "the second Leafshade to say it is refused" second_field_is globalShortcutUnavailableReason \
        "\"GNOME gives global shortcuts to programs only through shell extensions, and Leafshade's GNOME Shell extension serves another Leafshade (process $LEAFSHADE_PID), or bind \`leafshade toggle\` to a key in Settings, Keyboard, Custom Shortcuts\""
    second_field_is hasGlobalShortcut false || fail "the refused Leafshade claims the shortcut"
    chord_toggles "the first Leafshade's chord to keep working beside the second"
    field_is hasGlobalShortcut true || fail "the second Leafshade cost the first its shortcut"
fi

# The first killed outright: its grab and item go with its connection, and
# the second takes the extension.
chord_is_free held && fail "another program got Ctrl+Alt+P while Leafshade held it"
kill -KILL "$LEAFSHADE_PID"
wait "$LEAFSHADE_PID" 2>/dev/null || true
harness_forget_pid "$LEAFSHADE_PID"
if $second; then
    wait_until "the second Leafshade to attach" second_field_is hasGlobalShortcut true
    kill "$SECOND_PID"
    wait "$SECOND_PID" 2>/dev/null || true
    harness_forget_pid "$SECOND_PID"
fi
wait_until "the top-bar item to go with the last Leafshade" indicator_hidden
chord_is_free released || fail "Ctrl+Alt+P stayed grabbed after its Leafshade was killed"

# Disabling the extension loses the shortcut, and the status says so;
# enabling it brings it back without a restart.
GNOME_KEEP_START_PANEL=1 gnome_start_leafshade
wait_until "Leafshade to attach again" field_is hasGlobalShortcut true
extensions_call DisableExtension
wait_until "the status to say the shortcut is lost" field_is hasGlobalShortcut false
field_has globalShortcutUnavailableReason "leafshade gnome-extension enable" ||
    fail "the lost shortcut is not explained: $(status_field globalShortcutUnavailableReason)"
extensions_call EnableExtension
wait_until "Leafshade to attach after the extension came back" field_is hasGlobalShortcut true
chord_toggles "the chord to work after the extension came back"

# A program that holds the extension's name before the extension does is
# not attached to; once it lets go the name passes to the queued extension,
# and Leafshade attaches to it.
extensions_call DisableExtension
wait_until "the shortcut to go with the extension" field_is hasGlobalShortcut false
harness_spawn squatter.out "${BUS_TOOL[@]}" squat
SQUATTER_PID=$LAST_PID
wait_until "the squatter to hold the name" grep -q '^held$' "$HARNESS_DIR/squatter.out"
extensions_call EnableExtension
wait_until "the status to name the squatter" field_has globalShortcutUnavailableReason \
    "another program (process $SQUATTER_PID) holds the bus name of Leafshade's GNOME Shell extension"
field_is frontmostApplication null || fail "the squatter's focus was believed: $(status_field frontmostApplication)"
kill "$SQUATTER_PID"
wait "$SQUATTER_PID" 2>/dev/null || true
harness_forget_pid "$SQUATTER_PID"
if grep '^called' "$HARNESS_DIR/squatter.out"; then fail "Leafshade called the squatter"; fi
wait_until "Leafshade to attach once the name passed to the extension" field_is hasGlobalShortcut true
wait_until "the application in front once attached" field_is frontmostApplication '"org.example.Viewer"'
chord_toggles "the chord to work after the name passed to the extension"

# An extension that names another program as Leafshade's (one installed
# elsewhere) refuses this one, and the status says so.
installed="$GNOME_EXTENSIONS_DIR/$uuid"
program=$(cat "$installed/client-program")
echo /usr/bin/true >"$installed/client-program"
gnome_stop_leafshade
gnome_start_leafshade
wait_until "the status to say the extension takes another program" field_has globalShortcutUnavailableReason \
    "Leafshade's GNOME Shell extension does not take this program as Leafshade (Only Leafshade's program /usr/bin/true may attach)"
field_is hasGlobalShortcut false || fail "a refused Leafshade claims the shortcut"
# Named relative to the extension's folder, as an installed extension names
# the program of its prefix, it is taken again (through a link beside the
# extension, so only that folder leads to it).
ln -s "$program" "$GNOME_EXTENSIONS_DIR/leafshade-program"
echo ../leafshade-program >"$installed/client-program"
gnome_stop_leafshade
GNOME_KEEP_START_PANEL=1 gnome_start_leafshade
wait_until "Leafshade to attach to the extension naming it by a relative path" field_is hasGlobalShortcut true

echo "PASS"
