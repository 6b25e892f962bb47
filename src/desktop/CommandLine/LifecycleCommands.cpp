/*
 * Handles `quit`, which asks the running instance to end and reports success once it is gone or
 * when none was running.
 */
#include "CommandLine/CommandTable.h"

#include <ostream>

namespace leafshade {

namespace {

CommandLineOutcome quit(CommandSession& session, const CommandArguments& arguments) {
    if (!arguments.empty())
        return CommandLineExit{session.usageError("\"quit\" takes no arguments")};
    auto reply = session.ask(InstanceRequest::named("quit"), CommandSession::WhenNotRunning::leave);
    if (auto* code = std::get_if<int>(&reply))
        return CommandLineExit{*code};
    // With none running, the state the user asked for already holds, so this is a success, and a
    // script can run `quit` without checking first. The remark goes to the error stream, which
    // keeps standard output empty.
    if (std::holds_alternative<CommandSession::NotRunning>(reply)) {
        session.err() << "leafshade: Leafshade is not running; nothing to quit.\n";
        return CommandLineExit{ExitStatus::success};
    }
    // Returning only once it is gone lets "leafshade quit && leafshade on"
    // start a fresh one.
    if (!session.waitUntilGone())
        return CommandLineExit{session.failure("Leafshade was asked to quit but is still running")};
    return CommandLineExit{ExitStatus::success};
}

} // namespace

void addLifecycleCommands(CommandTable& table) {
    table.push_back({"quit", "quit  end the running Leafshade (its settings are kept)", quit});
}

} // namespace leafshade
