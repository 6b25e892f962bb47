#!/usr/bin/env bash
# `leafshade gnome-extension enable` on a headless GNOME Shell says what the
# shell made of it. The extension installed, but also on GNOME's
# disabled-extensions (which wins over enabled-extensions): taken off that
# list, it runs, and the command says so. With GNOME's extensions turned off
# (disable-user-extensions) the shell runs none: the command fails and says
# how to turn them on.
source "$(dirname "$0")/../gnome-harness.sh"
EXTENSION=$(gnome_extension_folder)
uuid=$(basename "$EXTENSION")

gnome_install_extension "$EXTENSION" enabled
gnome_gsettings set org.gnome.shell disabled-extensions "['$uuid']"
gnome_harness_start

extension_state() {
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Extensions.GetExtensionInfo "$uuid" | sed -n "s/.*'state': <\([0-9]*\).*/\1/p"
}
extension_active() { [ "$(extension_state)" = 1 ]; }
extension_stopped() { ! extension_active; }
enable() {
    status=0
    said=$("$LEAFSHADE" gnome-extension enable 2>&1) || status=$?
}

extension_stopped || fail "the shell runs an extension on its disabled list"
enable
[ "$status" -eq 0 ] || fail "enable failed (exit $status): $said"
[[ $said == *"is enabled"* ]] || fail "enable says: $said"
extension_active || fail "enable said it worked; the shell reports state $(extension_state)"
[[ $(gsettings get org.gnome.shell disabled-extensions) != *"$uuid"* ]] ||
    fail "still on disabled-extensions: $(gsettings get org.gnome.shell disabled-extensions)"

gsettings set org.gnome.shell disable-user-extensions true
wait_until "the shell to stop the extension" extension_stopped
enable
[ "$status" -eq 1 ] || fail "enable with extensions turned off: exit $status: $said"
[[ $said == *"disable-user-extensions"* && $said == *"gsettings set org.gnome.shell disable-user-extensions false"* ]] ||
    fail "enable does not say extensions are off: $said"
# It is on the list: turning extensions on is all that was missing.
gsettings set org.gnome.shell disable-user-extensions false
wait_until "the extension to run with extensions on" extension_active
echo "PASS"
