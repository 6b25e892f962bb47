#include "CommandLine/CommandLine.h"

#include "App/StatusReport.h"
#include "Automation/URLCommand.h"
#include "CommandLine/ShortcutCommand.h"
#include "Support/Url.h"

#include <cstdlib>
#include <iostream>
#include <time.h>
#include <unistd.h>

namespace leafshade {

namespace {

constexpr std::string_view usage = R"(Usage: leafshade [COMMAND | URL...]

Lays a faint paper texture over every screen. One Leafshade runs per user:
when it is already running, commands are passed on to it; otherwise this
starts it.

Commands:
  (none)              start Leafshade, or open the panel of the running one
  on, off, toggle     turn the overlay on or off, or flip it
  intensity VALUE     set the overlay's intensity, a number from 0 to 0.45
  status [--json]     show what the running Leafshade holds
  shortcut CHORD      set the global shortcut of the running Leafshade:
                      ctrl+alt+p, super+shift+p or none
  URL...              apply ririvazuvire:// URLs in the order given,
                      for example ririvazuvire://intensity?value=0.2
  render ...          render a texture tile to a file (leafshade render --help)

Options:
  -h, --help          show this help and exit
  --version           show the version and exit

Exit status: 0 on success, 1 when the running Leafshade cannot be reached
(or, for status and shortcut, when none is running; for shortcut also when
the chord is taken), 2 for a command that is not understood.
)";

constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

// What the arguments ask for.
struct Invocation {
    enum class Kind {
        help,
        version,
        usageError,
        // Open these URLs, or the panel when there are none.
        open,
        status,
    };
    Kind kind;
    std::vector<std::string> urls;
    bool json = false;
    std::string problem;
};

bool looksLikeURL(const std::string& argument) {
    return Url::parse(argument).scheme().has_value();
}

std::string commandURL(std::string_view word) {
    return std::string(URLCommandParser::scheme) + "://" + std::string(word);
}

Invocation interpret(const std::vector<std::string>& arguments) {
    using Kind = Invocation::Kind;
    if (arguments.empty())
        return {Kind::open, {}, false, {}};
    auto const& first = arguments[0];
    auto expectCount = [&](size_t count) -> std::optional<Invocation> {
        if (arguments.size() == count)
            return std::nullopt;
        return Invocation{Kind::usageError,
                          {},
                          false,
                          "\"" + first + "\" takes " +
                              (count == 1 ? std::string("no arguments") : std::string("one argument"))};
    };

    if (first == "-h" || first == "--help")
        return expectCount(1).value_or(Invocation{Kind::help, {}, false, {}});
    if (first == "--version")
        return expectCount(1).value_or(Invocation{Kind::version, {}, false, {}});
    if (first == "on" || first == "off" || first == "toggle")
        return expectCount(1).value_or(Invocation{Kind::open, {commandURL(first)}, false, {}});
    if (first == "intensity") {
        if (auto problem = expectCount(2))
            return *problem;
        // Checked here, where a person can be told; the running instance
        // would only log it.
        auto const& value = arguments[1];
        if (std::holds_alternative<URLCommandError>(URLCommandParser::parseIntensity(value)))
            return {Kind::usageError,
                    {},
                    false,
                    "\"" + value + "\" is not a number (the intensity goes from 0 to 0.45)"};
        return {Kind::open, {commandURL("intensity") + "?value=" + Url::percentEncode(value)}, false, {}};
    }
    if (first == "status") {
        if (arguments.size() == 1)
            return {Kind::status, {}, false, {}};
        if (arguments.size() == 2 && arguments[1] == "--json")
            return {Kind::status, {}, true, {}};
        return {Kind::usageError, {}, false, "\"status\" takes only --json"};
    }
    // Anything with a scheme is a URL and goes to the instance as it is, even
    // one it will reject: the instance logs why, as for any opened URL.
    for (auto const& argument : arguments) {
        if (!looksLikeURL(argument))
            return {Kind::usageError, {}, false, "unknown command \"" + argument + "\""};
    }
    return {Kind::open, arguments, false, {}};
}

void pause(std::chrono::milliseconds duration) {
    timespec wait{0, static_cast<long>(duration.count()) * 1000 * 1000};
    ::nanosleep(&wait, nullptr);
}

// Between taking the lock and listening, a starting instance cannot be
// reached yet; that window is short, so waiting a little is enough.
constexpr int connectAttempts = 250;
constexpr std::chrono::milliseconds connectRetryPause{20};

struct NotRunning {};
using Reached = std::variant<UniqueFd, StartInstance, NotRunning, InstanceSocketError>;

// Finds the running instance, or (with `claim`) becomes it.
Reached reachInstance(const InstanceLocation& location, uid_t uid, bool claim) {
    for (int attempt = 0; attempt < connectAttempts; ++attempt) {
        auto connected = connectToInstance(location, uid);
        if (auto* fd = std::get_if<UniqueFd>(&connected))
            return std::move(*fd);
        if (auto* error = std::get_if<InstanceSocketError>(&connected))
            return *error;
        if (claim) {
            auto claimed = claimInstance(location);
            if (auto* listener = std::get_if<InstanceListener>(&claimed))
                return StartInstance{std::move(*listener), {}};
            if (auto* error = std::get_if<InstanceSocketError>(&claimed))
                return *error;
        } else if (!isInstanceLockHeld(location)) {
            return NotRunning{};
        }
        pause(connectRetryPause);
    }
    return InstanceSocketError{"Leafshade is starting but does not answer yet"};
}

int printStatus(const nlohmann::json& reply, bool asJson, const CommandLineEnvironment& environment) {
    auto status = reply.find("status");
    auto report = status == reply.end() ? std::nullopt : StatusReport::fromJson(*status);
    if (!report) {
        environment.err << "leafshade: the running Leafshade sent a status that cannot be read\n";
        return exitFailure;
    }
    if (asJson)
        environment.out << report->toJson().dump(2) << "\n";
    else
        environment.out << report->toText();
    return exitSuccess;
}

} // namespace

CommandLineOutcome runCommandLine(const std::vector<std::string>& arguments,
                                  const CommandLineEnvironment& environment) {
    if (!arguments.empty() && arguments[0] == "shortcut")
        return CommandLineExit{runShortcutCommand(arguments, environment)};
    auto invocation = interpret(arguments);
    switch (invocation.kind) {
    case Invocation::Kind::help:
        environment.out << usage;
        return CommandLineExit{exitSuccess};
    case Invocation::Kind::version:
        environment.out << "leafshade " << LEAFSHADE_VERSION << "\n";
        return CommandLineExit{exitSuccess};
    case Invocation::Kind::usageError:
        environment.err << "leafshade: " << invocation.problem << "\n\n" << usage;
        return CommandLineExit{exitUsage};
    case Invocation::Kind::open:
    case Invocation::Kind::status:
        break;
    }

    auto located = locateInstance(environment.runtimeDirectory, environment.uid);
    if (auto* error = std::get_if<InstanceLocationError>(&located)) {
        environment.err << "leafshade: cannot use the instance folder: " << error->message << "\n";
        return CommandLineExit{exitFailure};
    }
    auto const& location = std::get<InstanceLocation>(located);

    bool isStatus = invocation.kind == Invocation::Kind::status;
    auto reached = reachInstance(location, environment.uid, !isStatus);
    if (std::holds_alternative<NotRunning>(reached)) {
        environment.err << "leafshade: Leafshade is not running.\n";
        return CommandLineExit{exitFailure};
    }
    if (auto* error = std::get_if<InstanceSocketError>(&reached)) {
        environment.err << "leafshade: " << error->message << "\n";
        return CommandLineExit{exitFailure};
    }
    if (auto* start = std::get_if<StartInstance>(&reached)) {
        start->pendingURLs = std::move(invocation.urls);
        return std::move(*start);
    }

    auto const& fd = std::get<UniqueFd>(reached);
    auto request = isStatus                  ? InstanceRequest::status()
                   : invocation.urls.empty() ? InstanceRequest::openPanel()
                                             : InstanceRequest::openURLs(invocation.urls);
    auto exchanged = exchangeRequest(fd.get(), request, environment.replyTimeout);
    if (auto* error = std::get_if<InstanceSocketError>(&exchanged)) {
        environment.err << "leafshade: the running Leafshade did not take the request: " << error->message
                        << "\n";
        return CommandLineExit{exitFailure};
    }
    auto const& reply = std::get<nlohmann::json>(exchanged);
    if (!reply.value("ok", false)) {
        environment.err << "leafshade: the running Leafshade refused the request: "
                        << reply.value("error", "") << "\n";
        return CommandLineExit{exitFailure};
    }
    if (isStatus)
        return CommandLineExit{printStatus(reply, invocation.json, environment)};
    return CommandLineExit{exitSuccess};
}

CommandLineOutcome runCommandLine(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    CommandLineEnvironment environment{
        .runtimeDirectory = std::getenv("XDG_RUNTIME_DIR"),
        .uid = ::geteuid(),
        .out = std::cout,
        .err = std::cerr,
    };
    return runCommandLine(arguments, environment);
}

} // namespace leafshade
