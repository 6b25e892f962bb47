#!/usr/bin/env bash
# The extension's form for other GNOME Shell versions, installed and
# enabled, is refused by the shell as out of date: `leafshade
# gnome-extension enable` fails, naming the shell's version and the ones the
# installed extension is for, and says what to install.
source "$(dirname "$0")/../gnome-harness.sh"
EXTENSION=$(gnome_extension_folder other)
uuid=$(basename "$EXTENSION")
shell_version=$(gnome-shell --version | sed 's/^GNOME Shell //')

gnome_install_extension "$EXTENSION" enabled
gnome_harness_start

info=$(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Extensions.GetExtensionInfo "$uuid")
[[ $info == *"'state': <4"* ]] || fail "the shell does not call the other form out of date: $info"

status=0
said=$("$LEAFSHADE" gnome-extension enable 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "enable of an out-of-date extension: exit $status: $said"
declared=$(/usr/bin/python3 -c 'import json, sys; print(", ".join(json.load(open(sys.argv[1]))["shell-version"]))' \
    "$EXTENSION/metadata.json")
for part in "GNOME Shell $shell_version refuses" "out of date" "is for GNOME Shell $declared" "Install"; do
    [[ $said == *"$part"* ]] || fail "enable does not say \"$part\": $said"
done
echo "PASS"
