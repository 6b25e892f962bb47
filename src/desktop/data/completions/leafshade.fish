# fish completion for leafshade

set -l commands on off toggle intensity status fullscreen presets preset schedule exclude applications shortcut displays display autostart quit render gnome-extension

complete -c leafshade -f
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -l help -s h -d 'Show the usage'
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -l version -d 'Show the version'
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -l foreground -d 'Start Leafshade in this process'
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -l autostart -d 'Start quietly, as at login'

complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -a on -d 'Turn the overlay on'
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -a off -d 'Turn the overlay off'
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -a toggle -d 'Turn the overlay on or off'
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -a intensity -d 'Set the intensity (0 to 0.45, or N%)'
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -a status -d 'Show what Leafshade holds'
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -a presets -d 'List the texture presets'
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -a preset -d 'Select a texture preset'
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -a fullscreen -d 'Pause for full-screen windows, or not'
complete -c leafshade -n "__fish_seen_subcommand_from fullscreen; and not __fish_seen_subcommand_from pause show" -a 'pause show'
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -a schedule -d 'Show or change the schedule'
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -a exclude -d 'Keep the excluded applications'
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -a applications -d 'List the installed applications'
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -a shortcut -d 'Choose the global shortcut'
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -a displays -d 'List the monitors and whether the overlay covers each'
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -a display -d 'Cover a monitor with the overlay or not'
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -a autostart -d 'Start Leafshade at login or not'
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -a quit -d 'End the running Leafshade'
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -a render -d 'Render a texture tile to a file'
complete -c leafshade -n "not __fish_seen_subcommand_from $commands" -a gnome-extension -d 'Enable the GNOME Shell extension'

complete -c leafshade -n "__fish_seen_subcommand_from preset" -a "(leafshade presets 2>/dev/null | cut -f1,2)"
complete -c leafshade -n "__fish_seen_subcommand_from status" -l json -d 'As JSON'
complete -c leafshade -n "__fish_seen_subcommand_from status" -l watch -d 'Again at each change'
complete -c leafshade -n "__fish_seen_subcommand_from schedule; and not __fish_seen_subcommand_from on off add remove" -a 'on off add remove'
complete -c leafshade -n "__fish_seen_subcommand_from exclude; and not __fish_seen_subcommand_from add remove list" -a 'add remove list'
complete -c leafshade -n "__fish_seen_subcommand_from exclude; and __fish_seen_subcommand_from remove" -a "(leafshade exclude list 2>/dev/null)"
# exclude add: an application ID, or a .desktop file by its path.
complete -c leafshade -n "__fish_seen_subcommand_from exclude; and __fish_seen_subcommand_from add; and not string match -q -- '*/*' (commandline -ct)" -a "(leafshade applications 2>/dev/null)"
complete -c leafshade -n "__fish_seen_subcommand_from exclude; and __fish_seen_subcommand_from add; and string match -q -- '*/*' (commandline -ct)" -F
complete -c leafshade -n "__fish_seen_subcommand_from shortcut" -a 'ctrl+alt+p super+shift+p none'
complete -c leafshade -n "__fish_seen_subcommand_from displays" -a --json
complete -c leafshade -n "__fish_seen_subcommand_from display" -a 'on off'
complete -c leafshade -n "__fish_seen_subcommand_from autostart; and not __fish_seen_subcommand_from on off status" -a 'on off status'
complete -c leafshade -n "__fish_seen_subcommand_from gnome-extension; and not __fish_seen_subcommand_from enable" -a enable -d 'Enable it'
complete -c leafshade -n "__fish_seen_subcommand_from render" -l preset -x -a "(leafshade presets 2>/dev/null | cut -f1,2)"
complete -c leafshade -n "__fish_seen_subcommand_from render" -l scale -x -d 'Display scale (tile is 256 x S pixels)'
complete -c leafshade -n "__fish_seen_subcommand_from render" -l seed -x -d 'Unsigned 64-bit seed'
complete -c leafshade -n "__fish_seen_subcommand_from render" -l format -x -a 'png rgba'
complete -c leafshade -n "__fish_seen_subcommand_from render" -l output -r -F
