/*
 * Collects each group's commands into one table, which the first caller builds and later callers
 * share unchanged. The order of the calls is the order --help prints, so a new group belongs where
 * its help should appear.
 */
#include "CommandLine/CommandTable.h"

namespace leafshade {

const CommandTable& commandTable() {
    static const CommandTable table = [] {
        CommandTable commands;
        addOverlayCommands(commands);
        addPresetCommands(commands);
        addScheduleCommands(commands);
        addExcludeCommands(commands);
        addShortcutCommands(commands);
        addDisplayCommands(commands);
        addAutostartCommands(commands);
        addLifecycleCommands(commands);
        addToolkitCommands(commands);
        return commands;
    }();
    return table;
}

void addToolkitCommands(CommandTable& table) {
    // Both entries leave `run` null; invoking it would throw std::bad_function_call, so callers
    // must consult needsToolkit first.
    table.push_back(
        {"render", "render ...  render a texture tile to a file (see render --help)", nullptr, true});
    table.push_back({"gnome-extension",
                     "gnome-extension enable  enable Leafshade's GNOME Shell extension (the\n"
                     "  shortcut, the application in front and a top-bar\n"
                     "  item on GNOME)",
                     nullptr, true});
}

} // namespace leafshade
