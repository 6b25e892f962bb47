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
        return commands;
    }();
    return table;
}

} // namespace leafshade
