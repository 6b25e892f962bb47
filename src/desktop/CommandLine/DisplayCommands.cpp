/*
 * Lists the monitors known to the running Leafshade and switches the overlay for one of them.
 * Listing only reads a status report and never starts an instance, while switching sends a change
 * request, which may make this process the instance. In both, a step that has already printed its
 * error hands back an int, and that becomes the exit status unchanged.
 */
#include "CommandLine/CommandTable.h"

#include <nlohmann/json.hpp>
#include <ostream>

namespace leafshade {

namespace {

// `displays` lists the connected monitors as the desktop names them, each
// with whether the overlay covers it; `--json` gives the same as an array.
CommandLineOutcome listDisplays(CommandSession& session, const CommandArguments& arguments) {
    // True for exactly one argument, so a repeated `--json` is refused like an unknown word.
    bool const asJson = arguments.size() == 1 && arguments[0] == "--json";
    if (!arguments.empty() && !asJson)
        return CommandLineExit{session.usageError("\"displays\" takes only --json")};
    auto status = session.runningStatus();
    if (auto* code = std::get_if<int>(&status))
        return CommandLineExit{*code};
    auto const& report = std::get<StatusReport>(status);
    if (asJson) {
        auto list = nlohmann::json::array();
        for (auto const& display : report.displays) {
            list.push_back({{"name", display.identity.connector},
                            {"title", displayTitle(display.identity)},
                            {"make", display.identity.make},
                            {"model", display.identity.model},
                            {"serial", display.identity.serial},
                            {"enabled", display.isEnabled}});
        }
        session.out() << list.dump(2) << "\n";
        return CommandLineExit{ExitStatus::success};
    }
    // Both markers are five characters wide, which keeps the titles aligned.
    for (auto const& display : report.displays)
        session.out() << (display.isEnabled ? "on   " : "off  ") << shown(displayTitle(display.identity))
                      << "\n";
    return CommandLineExit{ExitStatus::success};
}

// `display NAME on|off` switches the overlay on or off for one monitor.
CommandLineOutcome switchDisplay(CommandSession& session, const CommandArguments& arguments) {
    if (arguments.size() != 2 || (arguments[1] != "on" && arguments[1] != "off"))
        return CommandLineExit{session.usageError("\"display\" takes a monitor's name and on or off")};
    // No lookup happens here: the name goes out as typed, and a refusal comes back as an exit
    // status.
    auto sent =
        session.change(InstanceRequest::named("display.enable", {arguments[0], arguments[1] == "on"}));
    if (auto* code = std::get_if<int>(&sent))
        return CommandLineExit{*code};
    // The request is carried out only after this process has become the instance, so there is no
    // reply to confirm yet.
    if (auto* start = std::get_if<StartInstance>(&sent))
        return std::move(*start);
    auto const& reply = std::get<nlohmann::json>(sent);
    // The reply's title wins over what was typed, so a connector such as DP-1 can be confirmed by
    // the monitor's title.
    session.out() << shown(reply.value("title", arguments[0])) << ": overlay " << arguments[1] << "\n";
    return CommandLineExit{ExitStatus::success};
}

} // namespace

void addDisplayCommands(CommandTable& table) {
    table.push_back({"displays",
                     "displays [--json]  list the connected monitors and whether the\n"
                     "  overlay covers each",
                     listDisplays});
    table.push_back({"display",
                     "display NAME on|off  cover a monitor with the overlay or not; NAME\n"
                     "  as `displays` lists it, or its connector (DP-1)",
                     switchDisplay});
}

} // namespace leafshade
