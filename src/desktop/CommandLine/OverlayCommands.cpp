/*
 * Turns the overlay commands into requests to the running Leafshade and reports what came of them
 * on the session's streams. Changes made through `sent` start an instance when none runs, and a
 * follow-up step reads the reply for anything the user should know. Status queries leave a stopped
 * Leafshade stopped and keep the raw JSON beside the parsed report, one for `--json` and the other
 * for text. Results go to out and remarks to err, so a script reading the output gets only the
 * answer.
 */
#include "App/StatusReport.h"
#include "Automation/URLCommand.h"
#include "CommandLine/CommandTable.h"
#include "Instance/RequestVocabulary.h"
#include "State/AppState.h"
#include "State/IntensityArithmetic.h"

#include <ostream>

namespace leafshade {

namespace {

// After switching on: when the overlay still does not show, say why, so a
// script's user is not left wondering. The command itself succeeded. The
// reply carries the status: no second round trip for what a key binding
// runs.
void explainIfHeldBack(CommandSession& session, const nlohmann::json& reply) {
    std::optional<nlohmann::json> status;
    if (reply.contains("status")) {
        status = reply["status"];
    } else {
        // Fallback for a reply without a status. It must not start anything, and giving up here
        // only drops the explanation: the switch has already succeeded.
        auto asked = session.ask(InstanceRequest::status(), CommandSession::WhenNotRunning::leave);
        auto* json = std::get_if<nlohmann::json>(&asked);
        if (!json || !json->contains("status"))
            return;
        status = (*json)["status"];
    }
    auto report = StatusReport::fromJson(*status);
    if (!report)
        return;
    if (auto reason = report->pauseReason())
        session.err() << "leafshade: the overlay is on but paused: " << reason->clause() << ". "
                      << reason->remedy() << "\n";
}

// The command's outcome once `request` was sent; `then` runs on the reply
// when the running Leafshade carried it out.
template<typename Then> CommandLineOutcome sent(CommandSession& session, InstanceRequest request, Then then) {
    // `then` is called before this function returns, so callers may capture their locals by
    // reference.
    auto reply = session.change(std::move(request));
    if (auto* code = std::get_if<int>(&reply))
        return CommandLineExit{*code};
    // With no instance running there is no reply to inspect, so `then` is skipped and its remarks
    // are not printed.
    if (auto* start = std::get_if<StartInstance>(&reply))
        return std::move(*start);
    then(std::get<nlohmann::json>(reply));
    return CommandLineExit{ExitStatus::success};
}

// Shared by on, off and toggle; `word` serves only the error message, `kind` decides the request.
CommandLineOutcome switchOverlay(CommandSession& session, const CommandArguments& arguments,
                                 std::string_view word, URLCommand::Kind kind) {
    if (!arguments.empty())
        return CommandLineExit{session.usageError("\"" + std::string(word) + "\" takes no arguments")};
    return sent(session, OverlayRequests::switched(kind), [&](const nlohmann::json& reply) {
        // Toggle counts too, since it may have just switched the overlay on.
        if (kind != URLCommand::Kind::off)
            explainIfHeldBack(session, reply);
    });
}

CommandLineOutcome setIntensity(CommandSession& session, const CommandArguments& arguments) {
    if (arguments.size() != 1)
        return CommandLineExit{
            session.usageError("\"intensity\" takes one argument, a value or a percentage")};
    auto const& given = arguments[0];
    // The sign chooses the unit: "40%" is parsed as 40 and converted below, while a bare 40 stays
    // an intensity, far above the maximum.
    bool const isPercentage = given.ends_with('%');
    auto number = URLCommandParser::parseIntensity(
        isPercentage ? std::string_view(given).substr(0, given.size() - 1) : std::string_view(given));
    if (std::holds_alternative<URLCommandError>(number)) {
        return CommandLineExit{session.usageError(
            "\"" + given + "\" is not " +
            (isPercentage ? "a percentage (as in 40%)"
                          : "a number (give the intensity from 0 to 0.45, or a percentage as in 40%)"))};
    }
    float value = std::get<float>(number);
    if (isPercentage) {
        value = IntensityArithmetic::intensityForPercent(value);
    }
    // The request carries the value unclamped; the same clamp is repeated here only to find out
    // whether it changed anything.
    return sent(session, OverlayRequests::setIntensity(value), [&](const nlohmann::json&) {
        // The state clamps; say so rather than let the user believe the
        // value was taken as given.
        float const applied = AppState::clampIntensity(value);
        if (applied == value)
            return;
        // The value differs from its clamped form, so it lies either above the maximum or below
        // zero. For 0.6 the note says it is above the maximum and set to 0.45. The limit is named
        // in the unit the user typed.
        bool const isAbove = value > AppState::maximumIntensity;
        session.err() << "leafshade: " << given << " is " << (isAbove ? "above the maximum" : "below 0")
                      << "; the intensity is set to "
                      << (isPercentage ? (isAbove ? std::string("100%") : std::string("0%"))
                                       : (isAbove ? std::string("0.45") : std::string("0")))
                      << "\n";
    });
}

// For a status bar's module (waybar's return-type json): the status with
// the keys such a module reads.
nlohmann::json barLine(const StatusReport& report, nlohmann::json status) {
    // `status` is a copy, so the added keys do not touch the caller's JSON; a key of the same name
    // already in it is overwritten.
    auto const percent = IntensityArithmetic::percent(report.intensity);
    // Off is tested first: an overlay the user switched off reads "off" even when a pause reason
    // exists as well.
    std::string const kind = !report.userEnabled ? "off" : report.pauseReason() ? "paused" : "on";
    status["text"] = report.summary();
    status["tooltip"] = report.toText();
    status["class"] = kind;
    status["alt"] = kind;
    status["percentage"] = percent;
    return status;
}

int watchStatus(CommandSession& session, bool asJson) {
    // Compares the finished line rather than the report, so a change that the summary does not
    // show prints nothing in text mode.
    std::string shownLast;
    return session.watchStatus([&](const StatusReport& report, const nlohmann::json& status) {
        auto line = asJson ? InstanceProtocol::encode(barLine(report, status)) : report.summary();
        if (line == shownLast)
            return;
        shownLast = line;
        // Whoever reads (a status bar) sees each line as it comes.
        session.out() << line << std::endl;
    });
}

// The running Leafshade's status as sent and as read, or how the command
// ends without one (nothing running, no answer, a status it cannot read).
struct ReceivedStatus {
    nlohmann::json json;
    StatusReport report;
};

// Uses `ask` instead of `runningStatus` because the latter returns only the parsed report, and
// `--json` prints the status as it was sent.
std::variant<ReceivedStatus, CommandLineExit> askStatus(CommandSession& session) {
    auto reply = session.ask(InstanceRequest::status(), CommandSession::WhenNotRunning::leave);
    if (auto* code = std::get_if<int>(&reply))
        return CommandLineExit{*code};
    if (std::holds_alternative<CommandSession::NotRunning>(reply))
        return CommandLineExit{session.failure("Leafshade is not running.")};
    auto const& json = std::get<nlohmann::json>(reply);
    auto status = json.find("status");
    // A missing status and an unreadable one both leave `report` empty and end in the same
    // failure.
    auto report = status == json.end() ? std::nullopt : StatusReport::fromJson(*status);
    if (!report)
        return CommandLineExit{session.failure("the running Leafshade sent a status that cannot be read")};
    // `status` points into the local reply, so the JSON is copied out before that reply is
    // destroyed.
    return ReceivedStatus{*status, std::move(*report)};
}

CommandLineOutcome showStatus(CommandSession& session, const CommandArguments& arguments) {
    bool asJson = false;
    bool isWatching = false;
    for (auto const& argument : arguments) {
        // Either order is accepted, but a repeated flag falls through to the usage error.
        if (argument == "--json" && !asJson)
            asJson = true;
        else if (argument == "--watch" && !isWatching)
            isWatching = true;
        else
            return CommandLineExit{session.usageError("\"status\" takes only --json and --watch")};
    }
    // Watching blocks until the connection ends, so its exit status is that of the failure that
    // ended it.
    if (isWatching)
        return CommandLineExit{watchStatus(session, asJson)};
    auto status = askStatus(session);
    if (auto* exit = std::get_if<CommandLineExit>(&status))
        return *exit;
    auto const& [json, report] = std::get<ReceivedStatus>(status);
    if (asJson)
        session.out() << json.dump(2) << "\n";
    else
        session.out() << report.toText();
    return CommandLineExit{ExitStatus::success};
}

// `fullscreen pause` holds the overlay back while a full-screen window is
// in front; `fullscreen show` keeps it above them, as it is at first.
CommandLineOutcome runFullScreen(CommandSession& session, const CommandArguments& arguments) {
    if (arguments.empty()) {
        auto status = askStatus(session);
        if (auto* exit = std::get_if<CommandLineExit>(&status))
            return *exit;
        auto const& report = std::get<ReceivedStatus>(status).report;
        session.out() << (report.pausesForFullScreen ? "pause" : "show") << "\n";
        // The stored choice goes to out even when it has no effect at present; the reason goes to
        // err and the command still succeeds.
        if (report.pausesForFullScreen && report.fullScreenUnavailableReason)
            session.err() << "leafshade: not in effect now: " << *report.fullScreenUnavailableReason << "\n";
        return CommandLineExit{ExitStatus::success};
    }
    auto const& action = arguments[0];
    // Extra arguments get their own message only after a known action: "pause x" takes no
    // arguments, whereas "foo x" is an unknown action.
    if ((action != "pause" && action != "show") || arguments.size() != 1)
        return CommandLineExit{
            session.usageError(arguments.size() != 1 && (action == "pause" || action == "show")
                                   ? "\"fullscreen " + action + "\" takes no arguments"
                                   : "unknown fullscreen action \"" + action + "\" (use pause or show)")};
    // `ask` with `start` waits for a running instance to answer, so unlike `sent` there is no
    // StartInstance case to pass on.
    auto reply = session.ask(InstanceRequest::named("fullscreen.pause", {action == "pause"}),
                             CommandSession::WhenNotRunning::start);
    if (auto* code = std::get_if<int>(&reply))
        return CommandLineExit{*code};
    if (action == "pause") {
        // The choice is already stored, so this second request only adds a remark; if it fails,
        // the exit status stays success.
        auto status = session.ask(InstanceRequest::status(), CommandSession::WhenNotRunning::leave);
        if (auto* json = std::get_if<nlohmann::json>(&status); json && json->contains("status")) {
            auto report = StatusReport::fromJson((*json)["status"]);
            if (report && report->fullScreenUnavailableReason)
                session.err() << "leafshade: the choice is kept but not in effect now: "
                              << *report->fullScreenUnavailableReason << "\n";
        }
    }
    return CommandLineExit{ExitStatus::success};
}

} // namespace

void addOverlayCommands(CommandTable& table) {
    table.push_back({"on", "on | off | toggle  turn the overlay on or off, or flip it",
                     [](CommandSession& session, const CommandArguments& arguments) {
                         return switchOverlay(session, arguments, "on", URLCommand::Kind::on);
                     }});
    // The help is empty because the entry for "on" describes all three words.
    table.push_back({"off", "", [](CommandSession& session, const CommandArguments& arguments) {
                         return switchOverlay(session, arguments, "off", URLCommand::Kind::off);
                     }});
    table.push_back({"toggle", "", [](CommandSession& session, const CommandArguments& arguments) {
                         return switchOverlay(session, arguments, "toggle", URLCommand::Kind::toggle);
                     }});
    table.push_back({"intensity",
                     "intensity VALUE|N%  set the intensity, 0 to 0.45, or a percentage of\n"
                     "  the maximum as the panel shows it (40%)",
                     setIntensity});
    table.push_back({"status",
                     "status [--json]  show what the running Leafshade holds\n"
                     "status --watch [--json]  the same as one line, again at each change",
                     showStatus});
    table.push_back({"fullscreen",
                     "fullscreen  whether the overlay pauses for full-screen windows\n"
                     "fullscreen pause | show  pause while a full-screen window is\n"
                     "  in front (on its monitor only), or stay above it",
                     runFullScreen});
}

} // namespace leafshade
