/*
 * Carries out the `exclude` command. The arguments are turned into one InstanceRequest before an
 * instance is looked for, so a mistyped command ends without starting anything. `reach` then
 * yields a connection, a claimed instance or a reason to stop. Over a connection the request is
 * sent and the reply decides the exit status; with a claimed instance it travels inside
 * StartInstance, to be carried out once this process has started.
 */
#include "CommandLine/ExcludeCommand.h"

#include "App/StatusReport.h"
#include "DesktopEntries/DesktopEntryCatalog.h"

#include <ostream>
#include <sys/stat.h>
#include <time.h>

namespace leafshade {

namespace {

// The same numbers as ExitStatus in CommandTable.h; changing one set means changing the other.
constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

constexpr std::string_view usage = R"(Usage: leafshade exclude add ID|PATH
       leafshade exclude remove ID
       leafshade exclude list

The overlay pauses while an excluded application is in front. An application
is named by its desktop-file ID (org.gnome.TextEditor) or by the path of its
.desktop file. `list` prints one line per application: ID, a tab, its name.
)";

bool isFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// A path when it has a folder in it, or ends in ".desktop" and is a file;
// otherwise an ID, written with or without ".desktop".
std::optional<InstalledApplication> lookUp(const std::string& argument, const ApplicationCatalog& catalog,
                                           std::string& problem) {
    // "org.gnome.TextEditor.desktop" is read as a file only if stat finds it relative to the
    // current folder, otherwise it is taken as an ID; "./org.gnome.TextEditor.desktop" is a path
    // either way.
    bool isPath =
        argument.find('/') != std::string::npos || (argument.ends_with(".desktop") && isFile(argument));
    if (isPath) {
        auto application = catalog.readApplicationAt(argument);
        if (!application)
            problem = "cannot read an application from \"" + argument +
                      "\" (not a readable .desktop file of Type=Application)";
        return application;
    }
    std::string_view id = argument;
    // 8 is the length of ".desktop", so "org.gnome.TextEditor.desktop" is looked up as
    // "org.gnome.TextEditor".
    if (id.ends_with(".desktop"))
        id.remove_suffix(8);
    auto application = catalog.application(id);
    if (!application)
        problem =
            "no installed application has the ID \"" + std::string(id) +
            "\" (see the .desktop files in the applications folders of $XDG_DATA_HOME and $XDG_DATA_DIRS)";
    return application;
}

struct NotRunning {};
using Reached = std::variant<UniqueFd, StartInstance, NotRunning, InstanceSocketError>;

// Finds the running instance, or (with `claim`) becomes it. A starting
// instance cannot be reached between taking its lock and listening; that is
// short, so waiting a little is enough.
Reached reach(const InstanceLocation& location, uid_t uid, bool claim) {
    // 250 rounds with a 20 ms pause give a starting instance about 5 seconds; `replyTimeout` plays
    // no part here.
    for (int attempt = 0; attempt < 250; ++attempt) {
        auto connected = connectToInstance(location, uid);
        if (auto* fd = std::get_if<UniqueFd>(&connected))
            return std::move(*fd);
        // A socket error ends the search at once; only the remaining outcome, no connection and no
        // error, goes on to the lock.
        if (auto* error = std::get_if<InstanceSocketError>(&connected))
            return *error;
        if (claim) {
            // Claiming comes after the failed connection, so a running instance is preferred. A
            // result that is neither listener nor error leads to another round, which tries to
            // connect again.
            auto claimed = claimInstance(location);
            if (auto* listener = std::get_if<InstanceListener>(&claimed))
                return StartInstance{std::move(*listener), {}};
            if (auto* error = std::get_if<InstanceSocketError>(&claimed))
                return *error;
        } else if (!isInstanceLockHeld(location)) {
            // A held lock without a connection may be an instance still starting, so only a free
            // lock counts as not running.
            return NotRunning{};
        }
        timespec wait{0, 20 * 1000 * 1000};
        ::nanosleep(&wait, nullptr);
    }
    return InstanceSocketError{"Leafshade is starting but does not answer yet"};
}

} // namespace

CommandLineOutcome runExcludeCommand(const std::vector<std::string>& arguments,
                                     const CommandLineEnvironment& environment) {
    auto usageError = [&](const std::string& problem) {
        environment.err << "leafshade: " << problem << "\n\n" << usage;
        return CommandLineExit{exitUsage};
    };
    // arguments[0] is the command word itself, which is why `add ID` is checked as a size of 3 and
    // `list` as 2.
    std::string action = arguments.size() > 1 ? arguments[1] : "";
    if (action == "-h" || action == "--help") {
        environment.out << usage;
        return CommandLineExit{exitSuccess};
    }
    std::optional<InstanceRequest> request;
    if (action == "add" && arguments.size() == 3) {
        DesktopEntryCatalog catalog(DesktopEntrySources::fromEnvironment());
        std::string problem;
        auto application = lookUp(arguments[2], catalog, problem);
        if (!application) {
            environment.err << "leafshade: " << problem << "\n";
            return CommandLineExit{exitUsage};
        }
        request = InstanceRequest::excludeApplication(
            {application->id, application->displayName, application->location});
    } else if (action == "remove" && arguments.size() == 3 && !arguments[2].empty()) {
        // The ID is not looked up in the catalog, so an application that has since been
        // uninstalled can still be taken off the list.
        request = InstanceRequest::removeExcludedApplication(arguments[2]);
    } else if (action == "list" && arguments.size() == 2) {
        request = InstanceRequest::status();
    } else if (action == "add" || action == "remove" || action == "list") {
        // Reached by a known action with the wrong number of arguments, and by `remove` with an
        // empty one.
        return usageError("\"exclude " + action + "\" takes " +
                          (action == "list" ? std::string("no arguments") : std::string("one argument")));
    } else {
        return usageError(action.empty() ? std::string("\"exclude\" needs add, remove or list")
                                         : "unknown exclude command \"" + action + "\"");
    }

    auto located = locateInstance(environment.runtimeDirectory, environment.uid);
    if (auto* error = std::get_if<InstanceLocationError>(&located)) {
        environment.err << "leafshade: cannot use the instance folder: " << error->message << "\n";
        return CommandLineExit{exitFailure};
    }
    // `list` only reads, so it must not claim the instance; `add` and `remove` may become it.
    bool isList = request->kind == InstanceRequest::Kind::status;
    auto reached = reach(std::get<InstanceLocation>(located), environment.uid, !isList);
    if (std::holds_alternative<NotRunning>(reached)) {
        environment.err << "leafshade: Leafshade is not running.\n";
        return CommandLineExit{exitFailure};
    }
    if (auto* error = std::get_if<InstanceSocketError>(&reached)) {
        environment.err << "leafshade: " << error->message << "\n";
        return CommandLineExit{exitFailure};
    }
    if (auto* start = std::get_if<StartInstance>(&reached)) {
        // `request` is moved from here, so this branch has to return before the code below reads
        // it again.
        start->pendingRequests.push_back(std::move(*request));
        return std::move(*start);
    }

    // get() only lends the descriptor; `reached` has to live until the exchange is over.
    auto exchanged = exchangeRequest(std::get<UniqueFd>(reached).get(), *request, environment.replyTimeout);
    if (auto* error = std::get_if<InstanceSocketError>(&exchanged)) {
        environment.err << "leafshade: the running Leafshade did not take the request: " << error->message
                        << "\n";
        return CommandLineExit{exitFailure};
    }
    auto const& reply = std::get<nlohmann::json>(exchanged);
    // A reply without "ok" counts as a refusal.
    if (!reply.value("ok", false)) {
        environment.err << "leafshade: the running Leafshade refused the request: "
                        << reply.value("error", "") << "\n";
        return CommandLineExit{exitFailure};
    }
    // An accepted removal can still have found nothing to remove; without "removed": true the
    // command reports failure.
    if (request->kind == InstanceRequest::Kind::removeExcludedApplication && !reply.value("removed", false)) {
        environment.err << "leafshade: \"" << request->application.bundleIdentifier
                        << "\" is not excluded; nothing changed\n";
        return CommandLineExit{exitFailure};
    }
    if (isList) {
        auto status = reply.find("status");
        // A missing status and an unreadable one both end up as nullopt and share one message. An
        // empty exclusion list is neither: it prints nothing and succeeds.
        auto report = status == reply.end() ? std::nullopt : StatusReport::fromJson(*status);
        if (!report) {
            environment.err << "leafshade: the running Leafshade sent a status that cannot be read\n";
            return CommandLineExit{exitFailure};
        }
        for (auto const& application : report->excludedApplications)
            environment.out << application.id << "\t" << application.name << "\n";
    }
    return CommandLineExit{exitSuccess};
}

} // namespace leafshade
