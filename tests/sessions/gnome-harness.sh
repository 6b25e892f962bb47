# GNOME desktop test harness: a headless GNOME Shell (Wayland, with
# XWayland) on virtual monitors, on private buses and in private folders,
# and a running Leafshade on it, all torn down on exit. Source it from a
# test script. The helpers of harness.sh (fail, wait_until, harness_spawn,
# leafshade_do, leafshade_stats, overlay_windows, has_overlays, ...) work
# here too; the X ones talk to the shell's XWayland.
#
#   gnome_harness_start          the shell, monitors from GNOME_MONITORS; on
#                                return it is out of the overview and these
#                                are exported: WAYLAND_DISPLAY, DISPLAY and
#                                XAUTHORITY (its XWayland), XDG_*, HOME,
#                                DBUS_SESSION_BUS_ADDRESS (private bus)
#   gnome_start_leafshade [args] the program (--autostart by default), once
#                                it answers. With no status area
#                                to show its item in, Leafshade opens its
#                                panel as a window a moment after start; the
#                                harness waits for it and closes it, as a
#                                user would, unless GNOME_KEEP_START_PANEL is
#                                set (a test that expects no panel sets it)
#   gnome_stop_leafshade         ends it (SIGTERM) and waits for it
#   gnome_panel_is_shown, gnome_panel_is_hidden
#                                whether the panel is on screen (either
#                                platform)
#   gnome_panel_geometry         the open panel's X Y WIDTH HEIGHT as the
#                                extension has it
#   gnome_overview_active        succeeds while the overview is shown
#   gnome_set_overview true|false   enter or leave the overview, and wait
#                                until the shell says it did
#   gnome_screenshot FILE.png    the whole layout, every monitor
#   gnome_screenshot_rgb FILE.rgb   the same as 8-bit RGB; prints WxH
#   gnome_windows                the shell's managed windows, one per line:
#                                id focus width height app-id wm-class title
#                                (tab-separated; focus is "focused" or "-");
#                                override-redirect windows, the overlay's
#                                among them, are not listed
#   gnome_click X Y [button]     a click at X,Y of the layout (logical
#                                pixels), through the compositor
#   gnome_move X Y               the pointer to X,Y
#   gnome_keys Control_L+Alt_L+p a chord (keysym names, pressed in order,
#                                released in reverse), through the compositor
#   gnome_open_window APP_ID [maximized]
#                                a GTK 4 Wayland window (gjs) that logs to
#                                $HARNESS_DIR/APP_ID.events: "shown",
#                                "active"/"inactive", "pressed B X Y";
#                                waits until the shell lists it
#   gnome_window_focused APP_ID  succeeds while that window has the focus
#   gnome_gsettings ARGS...      gsettings on the session's private settings
#                                (also before gnome_harness_start)
#   gnome_extension_folder [other]
#                                the assembled shell extension in the form the
#                                shell under test loads (legacy up to GNOME
#                                44, ES modules from 45), or with "other" the
#                                form it refuses; the forms are the build's,
#                                in LEAFSHADE_GNOME_EXTENSION_FORMS
#   gnome_install_extension FOLDER [enabled]
#                                installs an extension folder into
#                                $GNOME_EXTENSIONS_DIR, a private system data
#                                folder, as a package installs it (the shell
#                                takes it up at its start); "enabled" puts it
#                                on the shell's enabled-extensions
#   gnome_prepare_blend          asks the running Leafshade for its tile (all
#                                monitors are at scale 1), for the next one
#   gnome_overlay_blends_at A    succeeds when a screenshot shows the tile on
#                                every monitor at intensity A over the grey
#                                desktop, pixel for pixel within rounding
#                                (the top bar left out); the comparison is
#                                in $HARNESS_DIR/blend.txt
#
# Monitors: GNOME_MONITORS, a list of WxH (logical = physical pixels, scale
# 1), laid out left to right from (0, 0) in the given order; the first is
# primary (it has the top bar). MONITOR_X/Y/W/H/SCALE are set as in
# harness.sh. The desktop is plain grey (#808080), with no animations, no
# blinking text cursor, no notification banners and no hot corner (the
# pointer is moved through the top-left corner), so screenshots compare
# against a known background.
#
# How it runs: a private "system" bus with nothing on it (the shell would
# otherwise ask the machine's logind and give up), a private session bus
# started inside the private HOME and XDG folders (so the settings daemon it
# starts, dconf, writes there and never to the user's own settings), then
# `gnome-shell --headless --wayland --virtual-monitor WxH ...`. The shell
# starts XWayland at once; its log names the display. GNOME 43 starts in the
# overview, which the harness leaves; GNOME 48 starts without it.
#
# The shell answers screenshots and its window list only to a few bus names
# it trusts (org.gnome.Screenshot, the desktop portal's); gnome_shell.py
# takes one for the duration of its call. Input goes through
# org.gnome.Mutter.RemoteDesktop, one session per call: its first event is
# lost, so each call spends a motion first and waits half a second; without
# a screen-cast stream only relative motion exists, so the pointer is sent to
# (0, 0) and moved from there. Each input call takes about a second.
#
# It runs as whoever runs the test, root included (root gets a "privileged
# user" notification, which the disabled banners keep off the screen).
# XWayland's socket goes to /tmp/.X11-unix, which mutter wants world-writable
# and sticky, as it normally is.
#
# Extensions: the shell loads system extensions from the gnome-shell/extensions
# folders of XDG_DATA_DIRS, where the harness puts a private one first
# ($GNOME_EXTENSIONS_DIR, filled by gnome_install_extension), as Leafshade's
# package installs its extension. A per-user extension (in XDG_DATA_HOME)
# would have GNOME 48 ask extensions.gnome.org for updates when it can; a
# system one never does. Set the "enabled-extensions" key of org.gnome.shell
# with gnome_gsettings before gnome_harness_start for one to be enabled from
# the start.

for tool in gnome-shell Xwayland dbus-daemon gsettings gdbus gjs xwininfo xprop xdotool wmctrl convert; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/setup installs it)"
        exit 77
    fi
done
# Debian's own interpreter: the D-Bus module is Debian's.
if ! /usr/bin/python3 -c 'import dbus' 2>/dev/null; then
    echo "SKIP: python3-dbus is not installed (scripts/setup installs it)"
    exit 77
fi

source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
GNOME_HARNESS_TOOLS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
GNOME_MONITORS=${GNOME_MONITORS:-"1280x720 1024x768"}

gnome_parse_monitors() {
    MONITOR_NAMES=() MONITOR_W=() MONITOR_H=() MONITOR_X=() MONITOR_Y=() MONITOR_SCALE=()
    local size x=0 i=0
    for size in $GNOME_MONITORS; do
        [[ $size =~ ^([0-9]+)x([0-9]+)$ ]] || fail "bad monitor size $size"
        MONITOR_NAMES+=("Meta-$i") MONITOR_W+=("${BASH_REMATCH[1]}") MONITOR_H+=("${BASH_REMATCH[2]}")
        MONITOR_X+=("$x") MONITOR_Y+=(0) MONITOR_SCALE+=(1)
        x=$((x + BASH_REMATCH[1]))
        i=$((i + 1))
    done
    GNOME_LAYOUT_WIDTH=$x
}

# Before gnome_harness_start too: the private buses and folders come first,
# so the user's own settings are never touched. Call it directly, not in a
# command substitution, or the buses it starts belong to a subshell.
gnome_gsettings() {
    gnome_harness_buses
    gsettings "$@"
}

# The settings every test wants; a test may change more with gnome_gsettings
# before gnome_harness_start.
gnome_default_settings() {
    local key
    while read -r key; do
        eval "gsettings set $key" || fail "cannot set $key"
    done <<'SETTINGS'
org.gnome.desktop.background picture-uri ''
org.gnome.desktop.background picture-uri-dark ''
org.gnome.desktop.background picture-options 'none'
org.gnome.desktop.background color-shading-type 'solid'
org.gnome.desktop.background primary-color '#808080'
org.gnome.desktop.interface enable-animations false
org.gnome.desktop.interface enable-hot-corners false
org.gnome.desktop.interface cursor-blink false
org.gnome.desktop.notifications show-banners false
org.gnome.desktop.session idle-delay 0
org.gnome.desktop.screensaver lock-enabled false
SETTINGS
}

gnome_extension_folder() {
    local forms=${LEAFSHADE_GNOME_EXTENSION_FORMS:?set LEAFSHADE_GNOME_EXTENSION_FORMS to the folder of the assembled extension forms}
    local version major form
    version=$(gnome-shell --version)
    major=$(sed -n 's/^GNOME Shell \([0-9]*\).*/\1/p' <<<"$version")
    [ -n "$major" ] || fail "no version in gnome-shell --version: $version"
    if [ "$major" -ge 45 ]; then form=module; else form=legacy; fi
    if [ "${1:-}" = other ]; then
        if [ $form = module ]; then form=legacy; else form=module; fi
    fi
    echo "$forms/$form/leafshade@leafshade.github.io"
}

gnome_install_extension() {
    local folder=$1
    [ -f "$folder/metadata.json" ] || fail "no extension in $folder"
    gnome_harness_buses
    mkdir -p "$GNOME_EXTENSIONS_DIR"
    cp -r "$folder" "$GNOME_EXTENSIONS_DIR/"
    if [ "${2:-}" = enabled ]; then
        gnome_gsettings set org.gnome.shell enabled-extensions "['$(basename "$folder")']"
    fi
}

gnome_harness_buses() {
    [ -n "${GNOME_HARNESS_BUSES:-}" ] && return
    GNOME_HARNESS_BUSES=1
    export LEAFSHADE_FOREGROUND=1
    export HOME="$HARNESS_DIR/home"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
    export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
    export XDG_RUNTIME_DIR="$HARNESS_DIR/runtime"
    export XDG_DATA_DIRS="$HARNESS_DIR/system-data:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
    GNOME_EXTENSIONS_DIR="$HARNESS_DIR/system-data/gnome-shell/extensions"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset WAYLAND_DISPLAY DISPLAY XAUTHORITY QT_QPA_PLATFORM GSETTINGS_BACKEND
    export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome XDG_SESSION_TYPE=wayland

    cat >"$HARNESS_DIR/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$HARNESS_DIR/system-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
    harness_spawn system-bus.log dbus-daemon --config-file="$HARNESS_DIR/system-bus.conf" --nofork
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$HARNESS_DIR/system-bus"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$HARNESS_DIR/bus"
    # Started with the private folders in its environment: the services it
    # starts on demand (dconf among them) keep to them.
    harness_spawn dbus.log dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS"
    wait_until "the system bus" test -S "$HARNESS_DIR/system-bus"
    wait_until "the session bus" test -S "$HARNESS_DIR/bus"
    gnome_default_settings
}

# mutter puts XWayland's socket there and refuses a folder others could
# take over; it makes the folder itself if it is missing.
gnome_check_x11_socket_folder() {
    local folder=/tmp/.X11-unix mode
    # Missing (a fresh /tmp): made as an X server makes it. mutter 48 fails
    # to start XWayland when it has to make it itself.
    [ -d "$folder" ] || mkdir -m 1777 "$folder" 2>/dev/null || true
    [ -d "$folder" ] || return 0
    mode=$(stat -c %a "$folder")
    [ "$mode" = 1777 ] && return 0
    if [ "$(id -u)" -eq 0 ] && [ "$(stat -c %u "$folder")" -eq 0 ]; then
        chmod 1777 "$folder"
    else
        echo "SKIP: $folder has mode $mode; XWayland needs it world-writable and sticky (1777)"
        exit 77
    fi
}

gnome_overview_active() {
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive | grep -q true
}

gnome_overview_is() {
    if [ "$1" = true ]; then gnome_overview_active; else ! gnome_overview_active; fi
}

gnome_set_overview() {
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive "<$1>" >/dev/null ||
        fail "the shell refused to set the overview to $1"
    wait_until "the overview to be $1" gnome_overview_is "$1"
}

gnome_harness_start() {
    gnome_parse_monitors
    gnome_harness_buses
    gnome_check_x11_socket_folder
    local monitors=() size
    for size in $GNOME_MONITORS; do
        monitors+=(--virtual-monitor "$size")
    done
    GNOME_WAYLAND_DISPLAY="leafshade-gnome-$$"
    harness_spawn gnome-shell.log gnome-shell --headless --wayland --wayland-display "$GNOME_WAYLAND_DISPLAY" \
        "${monitors[@]}"
    GNOME_SHELL_PID=$LAST_PID
    wait_until "GNOME Shell's XWayland" grep -q "Using public X11 display" "$HARNESS_DIR/gnome-shell.log"
    local display
    display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$HARNESS_DIR/gnome-shell.log" | head -n 1)
    export DISPLAY=$display WAYLAND_DISPLAY=$GNOME_WAYLAND_DISPLAY
    wait_until "XWayland's authority file" sh -c 'ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* >/dev/null'
    XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* | head -n 1)
    export XAUTHORITY
    wait_until "XWayland" xdpyinfo
    wait_until "GNOME Shell on the bus" gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive
    wait_until "GNOME Shell's screenshots" gnome_screenshot "$HARNESS_DIR/first.png"
    gnome_set_overview false
}

gnome_start_leafshade() {
    [ $# -gt 0 ] || set -- --autostart
    harness_spawn leafshade.log "$LEAFSHADE" "$@"
    LEAFSHADE_PID=$LAST_PID
    leafshade_wait_until_it_answers
    if [ -z "${GNOME_KEEP_START_PANEL:-}" ]; then
        wait_until "the panel window of the start" gnome_panel_is_shown
        # As a user would on XWayland; a Wayland window the test cannot close.
        if [[ $(leafshade_ask panel) == *" platform=xcb" ]]; then
            wmctrl -c Leafshade
        else
            leafshade_do close-panel
        fi
        wait_until "the panel window to close" gnome_panel_is_hidden
    fi
}

# Whether Leafshade's panel is on screen, on whichever platform it is
# (XWayland without the extension, Wayland with it).
gnome_panel_is_shown() { [[ $(leafshade_ask panel) == "panel=shown "* ]]; }
gnome_panel_is_hidden() { [[ $(leafshade_ask panel) == "panel=hidden "* ]]; }
# The open panel's "X Y WIDTH HEIGHT" in the layout's logical pixels, as the
# shell has it; fails while the extension knows of no open panel.
gnome_panel_geometry() {
    local rect
    rect=$(gdbus call --session --dest io.github.leafshade.Leafshade.Shell \
        --object-path /io/github/leafshade/Leafshade/Shell \
        --method io.github.leafshade.Leafshade.Shell2.GetPanelGeometry | tr -d '(),') || return 1
    [ "$rect" != "0 0 0 0" ] && echo "$rect"
}

# How many of Leafshade's sockets are connected to the X server: its ends
# of the connections whose other end is XWayland's socket (by inode, as the
# kernel pairs them), so no X client has to be asked.
gnome_leafshade_x11_connections() {
    local server_ends mine
    server_ends=$(ss -xn | awk '$5 ~ /X11-unix\/X/ {print $8}' | sort -u)
    mine=$(ls -l "/proc/$LEAFSHADE_PID/fd" 2>/dev/null | sed -n 's/.*socket:\[\([0-9]*\)\].*/\1/p' | sort -u)
    comm -12 <(echo "$server_ends") <(echo "$mine") | grep -c . || true
}

gnome_stop_leafshade() {
    kill "$LEAFSHADE_PID" 2>/dev/null || true
    wait "$LEAFSHADE_PID" 2>/dev/null || true
    harness_forget_pid "$LEAFSHADE_PID"
}

gnome_screenshot() {
    /usr/bin/python3 "$GNOME_HARNESS_TOOLS/gnome_shell.py" screenshot "$1"
}

gnome_screenshot_rgb() {
    local png="${1%.rgb}.png"
    gnome_screenshot "$png" && convert "$png" -alpha off -depth 8 "rgb:$1" && identify -format '%wx%h\n' "$png"
}

gnome_windows() {
    /usr/bin/python3 "$GNOME_HARNESS_TOOLS/gnome_shell.py" windows
}

gnome_click() {
    /usr/bin/python3 "$GNOME_HARNESS_TOOLS/gnome_shell.py" click "$@"
}

gnome_move() {
    /usr/bin/python3 "$GNOME_HARNESS_TOOLS/gnome_shell.py" move "$@"
}

gnome_keys() {
    /usr/bin/python3 "$GNOME_HARNESS_TOOLS/gnome_shell.py" keys "$@"
}

gnome_window_listed() {
    gnome_windows | awk -F'\t' -v id="$1" '$7 == id { found = 1 } END { exit !found }'
}

gnome_window_focused() {
    gnome_windows | awk -F'\t' -v id="$1" '$7 == id && $2 == "focused" { found = 1 } END { exit !found }'
}

gnome_open_window() {
    local id=$1
    shift
    GDK_BACKEND=wayland harness_spawn "$id.events" gjs "$GNOME_HARNESS_TOOLS/gnome_test_window.js" "$id" "$@"
    wait_until "the window $id" grep -q '^shown$' "$HARNESS_DIR/$id.events"
    wait_until "the shell to list the window $id" gnome_window_listed "$id"
}

gnome_prepare_blend() {
    local tile="$HARNESS_DIR/tile.rgba" edge i top
    edge=$(leafshade_ask dump-tile 1 "$tile" | sed -n 's/^tile=//p')
    # The top bar, on the first monitor, is no plain background: the
    # comparison starts below it. The grid stays anchored at each monitor's
    # bottom edge.
    GNOME_BLEND_MONITORS=()
    for i in "${!MONITOR_NAMES[@]}"; do
        top=$((i == 0 ? GNOME_TOP_BAR_HEIGHT : 0))
        GNOME_BLEND_MONITORS+=("${MONITOR_X[i]},$((MONITOR_Y[i] + top)),${MONITOR_W[i]},$((MONITOR_H[i] - top)),$tile,$edge")
    done
}
GNOME_TOP_BAR_HEIGHT=40

gnome_overlay_blends_at() {
    gnome_screenshot_rgb "$HARNESS_DIR/shot.rgb" >/dev/null &&
        /usr/bin/python3 "$GNOME_HARNESS_TOOLS/check_blend.py" "$HARNESS_DIR/shot.rgb" "$GNOME_LAYOUT_WIDTH" \
            128 "$1" "${GNOME_BLEND_MONITORS[@]}" >"$HARNESS_DIR/blend.txt"
}

# Gives the monitor of that index (0 first) the supported scale nearest the
# one asked for (GNOME 48 scales the framebuffer, fractional scales
# included) and lays the monitors out side by side again: MONITOR_X/Y/W/H
# become their logical areas, MONITOR_SCALE their scales.
gnome_scale_monitor() {
    local layout i=0 x y w h s
    layout=$(/usr/bin/python3 "$GNOME_HARNESS_TOOLS/gnome_shell.py" scale "$1" "$2") ||
        fail "the shell refused the scale $2 for monitor $1"
    MONITOR_X=() MONITOR_Y=() MONITOR_W=() MONITOR_H=() MONITOR_SCALE=()
    while read -r x y w h s; do
        MONITOR_X+=("$x") MONITOR_Y+=("$y") MONITOR_W+=("$w") MONITOR_H+=("$h") MONITOR_SCALE+=("$s")
        GNOME_LAYOUT_WIDTH=$((x + w))
        i=$((i + 1))
    done <<<"$layout"
}

# As gnome_prepare_blend and gnome_overlay_blends_at, monitor by monitor at
# each one's scale: each monitor's screenshot comes at its own scale, one
# image pixel per screen pixel, and is compared with the tile Leafshade
# renders for that scale.
gnome_prepare_scaled_blend() {
    local i edge top
    GNOME_SCALED_BLEND=()
    for i in "${!MONITOR_NAMES[@]}"; do
        edge=$(leafshade_ask dump-tile "${MONITOR_SCALE[i]}" "$HARNESS_DIR/tile-$i.rgba" | sed -n 's/^tile=//p')
        top=$((i == 0 ? GNOME_TOP_BAR_HEIGHT : 0))
        GNOME_SCALED_BLEND+=("${MONITOR_X[i]} $((MONITOR_Y[i] + top)) ${MONITOR_W[i]} $((MONITOR_H[i] - top)) $edge")
    done
}

gnome_overlay_blends_at_scale() {
    local i x y w h edge shot size
    : >"$HARNESS_DIR/blend.txt"
    for i in "${!GNOME_SCALED_BLEND[@]}"; do
        read -r x y w h edge <<<"${GNOME_SCALED_BLEND[i]}"
        shot="$HARNESS_DIR/shot-$i"
        /usr/bin/python3 "$GNOME_HARNESS_TOOLS/gnome_shell.py" screenshot-area "$x" "$y" "$w" "$h" "$shot.png" ||
            return 1
        convert "$shot.png" -alpha off -depth 8 "rgb:$shot.rgb" || return 1
        size=$(identify -format '%w %h' "$shot.png")
        echo "monitor $i at scale ${MONITOR_SCALE[i]}: screenshot $size for ${w}x$h" >>"$HARNESS_DIR/blend.txt"
        /usr/bin/python3 "$GNOME_HARNESS_TOOLS/check_blend.py" "$shot.rgb" "${size% *}" 128 "$1" \
            "0,0,${size% *},${size#* },$HARNESS_DIR/tile-$i.rgba,$edge" >>"$HARNESS_DIR/blend.txt" || return 1
    done
}

# Succeeds when every monitor, below the top bar, is the plain grey
# background: no texture; the screenshot is kept as $HARNESS_DIR/NAME.png
# (plain.png without a NAME).
gnome_shows_no_overlay() {
    local i top areas=()
    for i in "${!MONITOR_NAMES[@]}"; do
        top=$((i == 0 ? GNOME_TOP_BAR_HEIGHT : 0))
        areas+=("${MONITOR_X[i]},$((MONITOR_Y[i] + top)),${MONITOR_W[i]},$((MONITOR_H[i] - top))")
    done
    gnome_screenshot_rgb "$HARNESS_DIR/${1:-plain}.rgb" >/dev/null &&
        /usr/bin/python3 - "$HARNESS_DIR/${1:-plain}.rgb" "$GNOME_LAYOUT_WIDTH" "${areas[@]}" <<'PYTHON'
import sys
shot, width = open(sys.argv[1], "rb").read(), int(sys.argv[2])
off = 0
for area in sys.argv[3:]:
    x, y, w, h = map(int, area.split(","))
    for row in range(y, y + h):
        start = (row * width + x) * 3
        off += sum(1 for value in shot[start : start + w * 3] if abs(value - 128) > 2)
print(f"{off} bytes off the background")
sys.exit(1 if off else 0)
PYTHON
}
