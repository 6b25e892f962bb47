#include "App/StatusReport.h"
#include "CommandLine/CommandTable.h"
#include "DesktopEntries/DesktopEntryCatalog.h"

#include <ostream>
#include <sys/stat.h>

namespace leafshade {

namespace {

bool isFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// A path when it has a folder in it, or ends in ".desktop" and is a file;
// otherwise an ID, written with or without ".desktop". Looked up in this
// process's own entries, so a mistake stops here, before Leafshade is reached.
std::variant<InstalledApplication, std::string> lookUp(const std::string& argument,
                                                       const ApplicationCatalog& catalog) {
    bool isPath =
        argument.find('/') != std::string::npos || (argument.ends_with(".desktop") && isFile(argument));
    if (isPath) {
        if (auto application = catalog.readApplicationAt(argument))
            return *application;
        return "cannot read an application from \"" + shown(argument) +
               "\" (not a readable .desktop file of Type=Application)";
    }
    std::string_view id = argument;
    if (id.ends_with(".desktop"))
        id.remove_suffix(8);
    if (auto application = catalog.application(id))
        return *application;
    return "no installed application has the ID \"" + shown(id) +
           "\" (see the .desktop files in the applications folders of $XDG_DATA_HOME and $XDG_DATA_DIRS)";
}

CommandLineOutcome listExclusions(CommandSession& session) {
    auto status = session.runningStatus();
    if (auto* code = std::get_if<int>(&status))
        return CommandLineExit{*code};
    auto const& report = std::get<StatusReport>(status);
    for (auto const& application : report.excludedApplications)
        session.out() << application.id << "\t" << application.name << "\n";
    return CommandLineExit{ExitStatus::success};
}

CommandLineOutcome runExclude(CommandSession& session, const CommandArguments& arguments) {
    std::string action = arguments.empty() ? std::string() : arguments[0];
    bool const takesOne = action == "add" || action == "remove";
    if (takesOne && arguments.size() != 2)
        return CommandLineExit{session.usageError("\"exclude " + action + "\" takes one argument")};
    if (action == "list") {
        if (arguments.size() != 1)
            return CommandLineExit{session.usageError("\"exclude list\" takes no arguments")};
        return listExclusions(session);
    }
    if (!takesOne) {
        return CommandLineExit{session.usageError(
            action.empty() ? std::string("\"exclude\" needs add, remove or list")
                           : "unknown exclude command \"" + shown(action) + "\" (use add, remove or list)")};
    }

    std::optional<InstanceRequest> request;
    if (action == "add") {
        DesktopEntryCatalog catalog(DesktopEntrySources::fromEnvironment());
        auto found = lookUp(arguments[1], catalog);
        if (auto* problem = std::get_if<std::string>(&found))
            return CommandLineExit{session.usageError(*problem)};
        auto const& application = std::get<InstalledApplication>(found);
        request = InstanceRequest::named("exclude.add",
                                         {application.id, application.displayName, application.location});
    } else {
        if (arguments[1].empty())
            return CommandLineExit{session.usageError("\"exclude remove\" takes an application ID")};
        request = InstanceRequest::named("exclude.remove", {arguments[1]});
    }

    auto sent = session.change(std::move(*request));
    if (auto* code = std::get_if<int>(&sent))
        return CommandLineExit{*code};
    if (auto* start = std::get_if<StartInstance>(&sent))
        return std::move(*start);
    if (action == "remove" && !std::get<nlohmann::json>(sent).value("removed", false))
        return CommandLineExit{
            session.failure("\"" + shown(arguments[1]) + "\" is not excluded; nothing changed")};
    return CommandLineExit{ExitStatus::success};
}

} // namespace

void addExcludeCommands(CommandTable& table) {
    table.push_back({"exclude",
                     "exclude add ID|PATH  pause the overlay while this application is in\n"
                     "  front: its desktop-file ID (org.gnome.TextEditor) or its\n"
                     "  .desktop file\n"
                     "exclude remove ID  stop pausing for it\n"
                     "exclude list  the excluded applications: ID, a tab, the name",
                     runExclude});
}

} // namespace leafshade
