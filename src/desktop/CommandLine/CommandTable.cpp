/*
 * Fills one function-local static table on the first call and returns that same object afterwards,
 * so references to it stay valid between calls.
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
        addLifecycleCommands(commands);
        return commands;
    }();
    return table;
}

} // namespace leafshade
