#include "Autostart/Autostart.h"
#include "CommandLine/CommandTable.h"

#include <ostream>

namespace leafshade {

namespace {

void printState(CommandSession& session, const Autostart& autostart) {
    session.out() << "Start at login: " << (autostart.isEnabled() ? "on" : "off") << "\n";
}

// The entry on disk is all there is to it, so the running Leafshade is
// neither asked nor started: this works the same whether or not one runs.
CommandLineOutcome runAutostart(CommandSession& session, const CommandArguments& arguments) {
    if (arguments.size() != 1)
        return CommandLineExit{session.usageError("\"autostart\" takes one of on, off and status")};
    auto const& action = arguments[0];
    if (action != "on" && action != "off" && action != "status")
        return CommandLineExit{
            session.usageError("unknown autostart action \"" + shown(action) + "\" (use on, off or status)")};
    // The entry starts the instance program itself, as the menu entry does.
    auto const autostart = Autostart::forCurrentUser(session.environment().executable);
    if (action != "status") {
        auto const changed = action == "on" ? autostart.enable() : autostart.disable();
        if (changed.isError())
            return CommandLineExit{session.failure(changed.error().message())};
    }
    printState(session, autostart);
    return CommandLineExit{ExitStatus::success};
}

} // namespace

void addAutostartCommands(CommandTable& table) {
    table.push_back({"autostart",
                     "autostart on|off|status  start Leafshade at login or not (the user's\n"
                     "  autostart entry), or show whether it does",
                     runAutostart});
}

} // namespace leafshade
