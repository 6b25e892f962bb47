# Wayland desktop test harness: a headless sway with several outputs and a
# running Leafshade on it, all torn down on exit. The helpers of harness.sh
# (fail, wait_until, leafshade_do, leafshade_stats, ...) work here too.
#
#   wayland_harness_start          sway + outputs from HARNESS_MONITORS, with
#                                  WAYLAND_EXTRA_CONFIG added to its configuration
#   wayland_start_leafshade        the program, once it answers
#   wayland_open_window <app-id>   a plain top-level window
#   wayland_screenshot <output> <file.rgb>  that output's pixels, 8-bit RGB
#
# sway refuses to run as root, and CI runs as root: then sway, the program
# and every client run as the unprivileged user WAYLAND_TEST_USER (created
# if missing). Outputs come from HARNESS_MONITORS (NAME:WxH+X+Y@scale, sizes
# in pixels, positions in sway's logical layout); sway's headless back end
# names them HEADLESS-1, HEADLESS-2, ... in order of creation.

for tool in sway swaymsg grim swaybg; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/setup installs it)"
        exit 77
    fi
done

HARNESS_MONITORS=${HARNESS_MONITORS:-"HEADLESS-1:1920x1080+0+0@1 HEADLESS-2:1920x1080+1920+0@2"}
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
WAYLAND_TEST_USER=${WAYLAND_TEST_USER:-leafshade-wl}
LEAFSHADE_WAYLAND_TEST_WINDOW=${LEAFSHADE_WAYLAND_TEST_WINDOW:?set LEAFSHADE_WAYLAND_TEST_WINDOW to the test window binary}
# The programs run as another user reach their files through it.
chmod 755 "$HARNESS_DIR"

# Runs a command as the user the desktop belongs to, with the session's
# environment and nothing else of ours. as_user_command sets AS_USER to the
# prefix that does it; as a prefix of an external command it keeps the
# process id, so harness_spawn can stop what it started by its id.
as_user_command() {
    AS_USER=(env -i HOME="$HARNESS_DIR/home" PATH="/usr/local/bin:/usr/bin:/bin"
        XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" XDG_CONFIG_HOME="$HARNESS_DIR/home/.config" LANG=C.UTF-8)
    [ -n "${WAYLAND_DISPLAY:-}" ] && AS_USER+=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY")
    [ -n "${SWAYSOCK:-}" ] && AS_USER+=(SWAYSOCK="$SWAYSOCK")
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && AS_USER+=(DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS")
    if [ "$(id -u)" -eq 0 ]; then
        AS_USER=(setpriv --reuid="$(id -u "$WAYLAND_TEST_USER")" --regid="$(id -g "$WAYLAND_TEST_USER")"
            --init-groups "${AS_USER[@]}")
    fi
}

as_user() {
    as_user_command
    "${AS_USER[@]}" "$@"
}

wayland_harness_start() {
    if [ "$(id -u)" -eq 0 ] && ! id -u "$WAYLAND_TEST_USER" >/dev/null 2>&1; then
        useradd --create-home --shell /usr/sbin/nologin "$WAYLAND_TEST_USER" || fail "cannot create $WAYLAND_TEST_USER"
    fi
    export XDG_RUNTIME_DIR="$HARNESS_DIR/runtime"
    # Files the program writes for a test (tiles) go to WAYLAND_SHARED_DIR.
    WAYLAND_SHARED_DIR="$HARNESS_DIR/shared"
    mkdir -p "$XDG_RUNTIME_DIR" "$HARNESS_DIR/home/.config" "$WAYLAND_SHARED_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    if [ "$(id -u)" -eq 0 ]; then
        chown -R "$WAYLAND_TEST_USER:" "$XDG_RUNTIME_DIR" "$HARNESS_DIR/home" "$WAYLAND_SHARED_DIR"
    fi
    unset WAYLAND_DISPLAY SWAYSOCK DISPLAY QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS
    # A build the user cannot reach (a checkout under /root, as CI may have
    # it) runs from copies in the test's own folder.
    if ! as_user test -x "$LEAFSHADE" || ! as_user test -x "$LEAFSHADE_WAYLAND_TEST_WINDOW"; then
        mkdir -p "$HARNESS_DIR/bin"
        install -m 755 "$LEAFSHADE" "$HARNESS_DIR/bin/leafshade"
        install -m 755 "$LEAFSHADE_WAYLAND_TEST_WINDOW" "$HARNESS_DIR/bin/leafshade-wayland-test-window"
        LEAFSHADE=$HARNESS_DIR/bin/leafshade
        LEAFSHADE_WAYLAND_TEST_WINDOW=$HARNESS_DIR/bin/leafshade-wayland-test-window
    fi
    as_user test -x "$LEAFSHADE" || fail "$LEAFSHADE is not executable by $WAYLAND_TEST_USER"

    # A plain grey desktop and nothing that moves: the screenshots compare
    # against a known background.
    cat >"$HARNESS_DIR/sway.config" <<CONFIG
output * bg #808080 solid_color
default_border none
focus_follows_mouse no
xwayland disable
${WAYLAND_EXTRA_CONFIG:-}
CONFIG
    chmod 644 "$HARNESS_DIR/sway.config"
    as_user_command
    harness_spawn sway.log "${AS_USER[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        sway -c "$HARNESS_DIR/sway.config"
    SWAY_PID=$LAST_PID
    wait_until "sway" sh -c "ls '$XDG_RUNTIME_DIR'/sway-ipc.*.sock"
    export SWAYSOCK WAYLAND_DISPLAY=wayland-1
    SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock)
    wait_until "sway's Wayland socket" test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"

    harness_parse_monitors
    local i
    for i in "${!MONITOR_NAMES[@]}"; do
        if ((i > 0)); then swaymsg -q create_output || fail "cannot add an output"; fi
        wayland_configure_output "$i"
    done
    wait_until "the outputs" wayland_has_outputs "${#MONITOR_NAMES[@]}"
}

wayland_configure_output() {
    local i=$1
    swaymsg -q output "${MONITOR_NAMES[i]}" mode "${MONITOR_W[i]}x${MONITOR_H[i]}" \
        position "${MONITOR_X[i]}" "${MONITOR_Y[i]}" scale "${MONITOR_SCALE[i]}" ||
        fail "cannot configure ${MONITOR_NAMES[i]}"
}

wayland_has_outputs() {
    [ "$(swaymsg -t get_outputs -r | python3 -c 'import json, sys; print(sum(o["active"] for o in json.load(sys.stdin)))')" -eq "$1" ]
}

wayland_start_leafshade() {
    as_user_command
    harness_spawn leafshade.log "${AS_USER[@]}" "$LEAFSHADE" "$@"
    LEAFSHADE_PID=$LAST_PID
    leafshade_wait_until_it_answers
    # No status area here either (no StatusNotifierItem host on this bus-less
    # session), so the panel opens as a window a moment after start: close
    # it as a user would, so the overlay tests have the outputs to themselves.
    if [ -z "${HARNESS_KEEP_PANEL:-}" ]; then
        wait_until "the panel window of the start" wayland_panel_is_shown
        swaymsg -q '[app_id="^leafshade$"] kill' || fail "cannot close the panel window"
        wait_until "the panel window to close" wayland_panel_is_gone
    fi
}

wayland_panel_is_shown() {
    [ -n "$(wayland_window_rect leafshade)" ]
}

wayland_panel_is_gone() {
    ! wayland_panel_is_shown
}

# The app id of the focused window, as sway sees it.
wayland_focused_app() {
    swaymsg -t get_tree -r | python3 -c '
import json, sys
def walk(node):
    if node.get("focused"):
        print(node.get("app_id") or node.get("name") or "")
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))'
}

# "x y width height" of the window with that app id, in layout coordinates.
wayland_window_rect() {
    swaymsg -t get_tree -r | python3 -c '
import json, sys
def walk(node):
    if node.get("app_id") == sys.argv[1]:
        r = node["rect"]
        print(r["x"], r["y"], r["width"], r["height"])
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))' "$1"
}

wayland_open_window() {
    as_user_command
    harness_spawn "window-$1.log" "${AS_USER[@]}" "$LEAFSHADE_WAYLAND_TEST_WINDOW" "$1"
    wait_until "the window $1" sh -c "[ -n \"\$(swaymsg -t get_tree | grep '\"app_id\": \"$1\"')\" ]"
}

wayland_screenshot() {
    local output=$1 file=$2
    grim -o "$output" "$file.png" && convert "$file.png" -depth 8 "rgb:$file"
}
