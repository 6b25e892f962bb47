#!/usr/bin/env bash
# An extension installed after the shell started is loaded only at the next
# login. `leafshade gnome-extension enable` then puts it on the list loaded
# then and takes it off disabled-extensions, which would win; but it fails,
# and leaves the lists alone, when the extension is installed nowhere the
# shell looks, or in the form the shell would refuse.
source "$(dirname "$0")/../gnome-harness.sh"
EXTENSION=$(gnome_extension_folder)
OTHER=$(gnome_extension_folder other)
uuid=$(basename "$EXTENSION")

gnome_gsettings set org.gnome.shell disabled-extensions "['$uuid']"
gnome_harness_start

enable() {
    status=0
    said=$("$LEAFSHADE" gnome-extension enable 2>&1) || status=$?
}
on_list() { [[ $(gsettings get org.gnome.shell "$1") == *"'$uuid'"* ]]; }
lists_untouched() {
    ! on_list enabled-extensions || fail "$1: put on enabled-extensions"
    on_list disabled-extensions || fail "$1: taken off disabled-extensions"
}

enable
[ "$status" -eq 1 ] && [[ $said == *"not installed"* ]] || fail "enable with nothing installed: exit $status: $said"
lists_untouched "nothing installed"

gnome_install_extension "$OTHER"
enable
[ "$status" -eq 1 ] && [[ $said == *"would refuse"* ]] || fail "enable of the other form: exit $status: $said"
lists_untouched "the other form"

rm -rf "${GNOME_EXTENSIONS_DIR:?}/$uuid"
gnome_install_extension "$EXTENSION"
enable
[ "$status" -eq 0 ] && [[ $said == *"next login"* ]] || fail "enable of the shell's form: exit $status: $said"
on_list enabled-extensions || fail "not on enabled-extensions: $(gsettings get org.gnome.shell enabled-extensions)"
! on_list disabled-extensions || fail "still on disabled-extensions: $(gsettings get org.gnome.shell disabled-extensions)"
echo "PASS"
