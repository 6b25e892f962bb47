# Wayland desktop test harness on KWin: the Plasma compositor on its
# virtual back end, with outputs at a fractional scale, and a running
# Leafshade on it, all torn down on exit. sway 1.7 (wayland-harness.sh)
# scales only by whole numbers; KWin 5.27 offers the fractional-scale
# protocol, so this is where the overlay shows itself at 1.5 for real. The
# helpers of harness.sh (fail, wait_until, leafshade_do, leafshade_stats,
# ...) work here too.
#
#   kwin_harness_start <count> <width>x<height> <scale>
#                              KWin with <count> outputs side by side, each
#                              <width>x<height> logical pixels at <scale>;
#                              they are named Virtual-0, Virtual-1, ...
#   kwin_grant_fake_keys <program>   let <program> inject keys through
#                              KWin's fake-input protocol (before the start)
#   kwin_start_leafshade       the program, once it answers
#   kwin_screenshot <output> <file.rgb>   that output's pixels, 8-bit RGB
#   kwin_run_script <name> <body>   run JavaScript in KWin; the body may use
#                              kwinWindows(), kwinActivate(window) and
#                              kwinWindowAdded, which work on KWin 5 and 6
#   kwin_require_pixels        before the start: the outputs' pixels are
#                              needed (see below)
#
# KWin runs as whoever runs the test (root in CI is fine for it), on a
# private session bus: its screenshots are asked for over D-Bus. Plasma 5.27
# (KWin 5) and Plasma 6 (KWin 6) both run it; KWIN_MAJOR says which.
#
# KWin 6 serves screenshots only when it composites with OpenGL, which its
# virtual back end does only on a GPU's render node; without one it paints
# with QPainter and offers no pixels at all (the virtual back end's frame
# dumps are gone, there is no screencopy protocol, and the screencast copies
# the output's OpenGL texture). A test that needs pixels there runs KWin on
# its nested X11 back end instead, on a private Xvfb: each output is an X
# window KWin paints pixel for pixel, and the window's pixels are the
# output's. Either way KWin 6 takes the outputs' scale from a stored output
# configuration, which the harness writes.

for tool in kwin_wayland dbus-daemon; do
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

KWIN_MAJOR=$(dpkg-query -W -f='${Version}' kwin-wayland 2>/dev/null | sed -n 's/^\([0-9]*:\)\{0,1\}\([0-9]*\)\..*/\2/p')
KWIN_MAJOR=${KWIN_MAJOR:-5}

# KWin grants its restricted interfaces by the desktop file whose Exec is
# the client's executable; the entry must be there before KWin reads them.
kwin_grant_fake_keys() {
    local applications="$HARNESS_DIR/home/.local/share/applications"
    mkdir -p "$applications"
    cat >"$applications/leafshade-fake-keys.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Leafshade test keys
NoDisplay=true
Exec=$(readlink -f "$1")
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
ENTRY
}

# The same for Leafshade's window list: a test leafshade.desktop names this
# build's instance program as the package's entry names the installed one.
kwin_grant_window_list() {
    local applications="$HARNESS_DIR/home/.local/share/applications"
    mkdir -p "$applications"
    cat >"$applications/leafshade.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Leafshade
Exec=$(readlink -f "$LEAFSHADE_INSTANCE") %u
X-KDE-Wayland-Interfaces=org_kde_plasma_window_management,org_kde_plasma_shell
ENTRY
}

# KWin finds a client's desktop file through KDE's service cache, which
# lists only entries under an applications menu: without one KWin grants no
# restricted interface ("Could not find the desktop file"). A menu of every
# entry, under a prefix of its own so no installed menu is read instead.
kwin_applications_menu() {
    mkdir -p "$XDG_CONFIG_HOME/menus"
    cat >"$XDG_CONFIG_HOME/menus/leafshade-test-applications.menu" <<'MENU'
<Menu>
  <Name>Applications</Name>
  <DefaultAppDirs/>
  <DefaultDirectoryDirs/>
  <Include><All/></Include>
</Menu>
MENU
    export XDG_MENU_PREFIX=leafshade-test-
    # KF6 builds the cache only with its own tool; build it now, from the
    # entries the test wrote, rather than race KWin's first look-up.
    if command -v kbuildsycoca6 >/dev/null; then
        kbuildsycoca6 --noincremental >"$HARNESS_DIR/kbuildsycoca.log" 2>&1 ||
            fail "kbuildsycoca6 failed: $(tail -n 3 "$HARNESS_DIR/kbuildsycoca.log")"
    fi
}

kwin_bus_has() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:"$1" 2>/dev/null | grep -q "boolean true"
}

# Whether KWin serves screenshots: KWin 6 does only when it composites with
# OpenGL, which its virtual back end does only on a GPU's render node.
kwin_serves_screenshots() {
    dbus-send --session --print-reply --dest=org.kde.KWin /org/kde/KWin/ScreenShot2 \
        org.freedesktop.DBus.Introspectable.Introspect 2>/dev/null | grep -q "org.kde.KWin.ScreenShot2"
}

# Whether KWin's virtual back end can composite with OpenGL here.
kwin_has_render_node() {
    local node
    for node in /dev/dri/renderD*; do
        [ -r "$node" ] && [ -w "$node" ] && return 0
    done
    return 1
}

KWIN_PIXELS_FROM_X=""
kwin_require_pixels() {
    [ "$KWIN_MAJOR" -lt 6 ] && return 0
    kwin_has_render_node && return 0
    local tool
    for tool in Xvfb xwininfo xdotool import; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: KWin $KWIN_MAJOR without a GPU shows its pixels only on an X server, and $tool is not installed"
            exit 77
        fi
    done
    KWIN_PIXELS_FROM_X=yes
}

kwin_harness_start() {
    local count=$1 size=$2 scale=$3
    export XDG_RUNTIME_DIR="$HARNESS_DIR/runtime" HOME="$HARNESS_DIR/home"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
    mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset WAYLAND_DISPLAY DISPLAY QT_QPA_PLATFORM
    # A Plasma session's markers make KWin 6 load Plasma's Qt theme, and
    # without plasma-integration installed it then crashes.
    unset KDE_FULL_SESSION KDE_SESSION_VERSION XDG_CURRENT_DESKTOP
    kwin_applications_menu

    # KWin 6 (through Qt's settings) asks the bus for the desktop portal as
    # it starts; activated, the real one would hold the name the tests give
    # to a portal of their choosing. The bus reads this home's services
    # first, and this one fails to start.
    mkdir -p "$XDG_DATA_HOME/dbus-1/services"
    printf '[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=/bin/false\n' \
        >"$XDG_DATA_HOME/dbus-1/services/org.freedesktop.portal.Desktop.service"

    export DBUS_SESSION_BUS_ADDRESS="unix:path=$HARNESS_DIR/bus"
    harness_spawn dbus.log dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS"
    wait_until "the session bus" test -S "$HARNESS_DIR/bus"

    # Debian's kwin_wayland carries a file capability (to raise its own
    # limits) that a container may not grant, and then it cannot be run at
    # all; a copy runs without it. The copy keeps the name: KWin 6 finds its
    # Qt platform plugin by it.
    mkdir -p "$HARNESS_DIR/bin"
    cp "$(command -v kwin_wayland)" "$HARNESS_DIR/bin/kwin_wayland"
    export WAYLAND_DISPLAY=leafshade-kwin
    local backend=(--virtual)
    if [ -n "$KWIN_PIXELS_FROM_X" ]; then
        kwin_start_x "$count" "$size" "$scale"
        backend=(--x11-display "$KWIN_X_DISPLAY")
        kwin_output_config X11- "$count" "$size" "$scale"
    elif [ "$KWIN_MAJOR" -ge 6 ]; then
        kwin_output_config Virtual- "$count" "$size" "$scale"
    fi
    # The screenshot interface is otherwise only for programs KWin knows.
    harness_spawn kwin.log env KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \
        "$HARNESS_DIR/bin/kwin_wayland" "${backend[@]}" --socket "$WAYLAND_DISPLAY" --output-count "$count" \
        --width "${size%x*}" --height "${size#*x}" --scale "$scale"
    wait_until "KWin's Wayland socket" test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
    wait_until "KWin on the session bus" kwin_bus_has org.kde.KWin
    if [ -n "$KWIN_PIXELS_FROM_X" ]; then
        wait_until "KWin's output windows" kwin_place_output_windows "$count"
    elif [ "$KWIN_MAJOR" -lt 6 ] || kwin_serves_screenshots; then
        wait_until "KWin's screenshot service" kwin_screenshot Virtual-0 "$HARNESS_DIR/first.rgb"
    fi
}

# An X server wide enough for the outputs' windows side by side.
kwin_start_x() {
    local count=$1 size=$2 scale=$3 width height
    read -r width height < <(python3 -c 'import sys; w, h = map(int, sys.argv[1].split("x")); s = float(sys.argv[2]); print(round(w * s), round(h * s))' "$size" "$scale")
    # -displayfd picks a free display number, so tests can run side by side.
    local fifo="$HARNESS_DIR/displayfd" number
    mkfifo "$fifo"
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "$((width * count))x${height}x24" \
        3>"$fifo" >>"$HARNESS_DIR/xvfb.log" 2>&1 &
    HARNESS_PIDS+=($!)
    read -r -t "$HARNESS_TIMEOUT" number <"$fifo" || fail "Xvfb did not start"
    KWIN_X_DISPLAY=:$number
    wait_until "Xvfb" env DISPLAY="$KWIN_X_DISPLAY" xdotool getdisplaygeometry
}

# KWin 6 sizes its outputs by --scale but then gives them the scale of its
# stored output configuration, 1 when it has none: the configuration it
# would store, with the scale asked for. Outputs are named <prefix><n>.
kwin_output_config() {
    python3 - "$@" >"$XDG_CONFIG_HOME/kwinoutputconfig.json" <<'CONFIG'
import json, sys
prefix, count, size, scale = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
width, height = map(int, size.split("x"))
pixels = {"width": round(width * scale), "height": round(height * scale), "refreshRate": 60000}
outputs = [{"connectorName": f"{prefix}{i}", "mode": pixels, "scale": scale, "transform": "Normal"}
           for i in range(count)]
setup = {"lidClosed": False,
         "outputs": [{"enabled": True, "outputIndex": i, "position": {"x": i * width, "y": 0}, "priority": i}
                     for i in range(count)]}
json.dump([{"name": "outputs", "data": outputs}, {"name": "setups", "data": [setup]}], sys.stdout, indent=1)
CONFIG
}

# KWin opens its outputs' windows one on the other: side by side, in the
# order KWin made them, none covers another's pixels.
kwin_place_output_windows() {
    local count=$1 x=0 id width
    KWIN_OUTPUT_WINDOWS=($(DISPLAY=$KWIN_X_DISPLAY xwininfo -root -children |
        sed -n 's/^ *\(0x[0-9a-f]*\) "KDE Wayland Compositor.*/\1/p' | sort))
    [ "${#KWIN_OUTPUT_WINDOWS[@]}" -eq "$count" ] || return 1
    for id in "${KWIN_OUTPUT_WINDOWS[@]}"; do
        DISPLAY=$KWIN_X_DISPLAY xdotool windowmove --sync "$id" "$x" 0 || return 1
        width=$(DISPLAY=$KWIN_X_DISPLAY xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
        x=$((x + width))
    done
}

kwin_scripts=0
kwin_run_script() {
    local name=$1 body=$2
    kwin_scripts=$((kwin_scripts + 1))
    local file="$HARNESS_DIR/script-$kwin_scripts-$name.js"
    cat >"$file" <<SCRIPT
// KWin 6 speaks of windows where KWin 5 spoke of clients.
function kwinWindows() {
    return typeof workspace.windowList === "function" ? workspace.windowList() : workspace.clientList();
}
function kwinActivate(window) {
    if (typeof workspace.windowList === "function")
        workspace.activeWindow = window;
    else
        workspace.activeClient = window;
}
var kwinWindowAdded = workspace.windowAdded || workspace.clientAdded;
$body
SCRIPT
    dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.loadScript \
        string:"$file" string:"leafshade-$name-$kwin_scripts" >/dev/null &&
        dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.start >/dev/null
}

# With no status area on this desktop, Leafshade opens its panel as a window
# a moment after start. The overlay's tests want the outputs to themselves:
# a KWin script closes the panel whenever it appears, as a user would.
kwin_close_panels() {
    # Only the panel, told apart by its title: the overlay's layer surfaces
    # belong to the same program, and KWin lists them too, as normal windows
    # without a title.
    kwin_run_script close-panel '
function closeIfPanel(window) {
    if (String(window.resourceClass) === "leafshade" && window.caption === "Leafshade")
        window.closeWindow();
}
kwinWindows().forEach(closeIfPanel);
kwinWindowAdded.connect(closeIfPanel);' ||
        fail "KWin did not run the script that closes the panel"
}

kwin_start_leafshade() {
    kwin_close_panels
    # Started as at login, so no panel opens over what the screenshots see.
    harness_spawn leafshade.log "$LEAFSHADE" --autostart
    LEAFSHADE_PID=$LAST_PID
    leafshade_wait_until_it_answers
}

# <output> is named as on the virtual back end, Virtual-<n>; nested on X it
# is the n-th output's window.
kwin_screenshot() {
    if [ -n "$KWIN_PIXELS_FROM_X" ]; then
        local id=${KWIN_OUTPUT_WINDOWS[${1#Virtual-}]} geometry
        geometry=$(DISPLAY=$KWIN_X_DISPLAY xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p')
        DISPLAY=$KWIN_X_DISPLAY import -window "$id" -depth 8 "rgb:$2" || return 1
        echo "$geometry"
        return
    fi
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/kwin_screenshot.py" "$1" "$2"
}
