#!/usr/bin/env bash
# One overlay window per monitor (also when started in a Wayland session
# through XWayland), covering it exactly, with the properties
# that keep it out of the way: override-redirect (never managed, focused or
# listed by the window manager), 32-bit ARGB, on every desktop, and an
# opacity hint of fully opaque: the intensity is in the tile's pixels, and a
# compositor must not apply it a second time.
source "$(dirname "$0")/harness.sh"
harness_start
# As in a Wayland session with XWayland: the program must still use X11.
WAYLAND_DISPLAY=wayland-leafshade-test XDG_SESSION_TYPE=wayland harness_start_leafshade
[ "$(overlay_count)" -eq 0 ] || fail "the overlay showed while switched off"

leafshade_do intensity 0.3
leafshade_do on
wait_until "one window per monitor" has_overlays "${#MONITOR_NAMES[@]}"

geometries=$(overlay_windows | cut -d' ' -f2 | sort)
expected=$(for i in "${!MONITOR_NAMES[@]}"; do
    echo "${MONITOR_W[i]}x${MONITOR_H[i]}+${MONITOR_X[i]}+${MONITOR_Y[i]}"
done | sort)
[ "$geometries" = "$expected" ] || fail "window geometries $geometries, expected $expected"

opacity=$((0xFFFFFFFF))
for id in $(overlay_windows | cut -d' ' -f1); do
    info=$(xwininfo -id "$id")
    grep -q "Override Redirect State: yes" <<<"$info" || fail "$id is not override-redirect"
    grep -q "Depth: 32" <<<"$info" || fail "$id is not 32-bit"
    grep -q "Map State: IsViewable" <<<"$info" || fail "$id is not mapped"
    props=$(xprop -id "$id")
    grep -q "_NET_WM_WINDOW_OPACITY(CARDINAL) = $opacity\$" <<<"$props" || fail "$id opacity is not $opacity"
    grep -q "_NET_WM_DESKTOP(CARDINAL) = 4294967295" <<<"$props" || fail "$id is not on every desktop"
    for state in SKIP_TASKBAR SKIP_PAGER ABOVE STICKY; do
        grep -q "_NET_WM_STATE(ATOM) = .*_NET_WM_STATE_$state" <<<"$props" || fail "$id lacks $state"
    done
    grep -q "Client accepts input or input focus: False" <<<"$props" || fail "$id accepts focus"
    # Taskbars, pagers and window switchers list the window manager's clients.
    if xprop -root _NET_CLIENT_LIST | grep -qi "${id#0x}"; then
        fail "$id is listed as a client of the window manager"
    fi
done

leafshade_do off
wait_until "the windows to close" has_overlays 0
echo PASS
