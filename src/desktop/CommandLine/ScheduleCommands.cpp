/*
 * Shows the daily schedule of the running instance and changes it. Without arguments the command
 * prints a status report; otherwise the first argument picks an action, whose remaining arguments
 * are counted and parsed before a request is sent, so a mistyped line changes nothing. Times
 * travel as minutes after midnight and ranges are addressed by the 1-based number the listing
 * prints. Replies are JSON, from which the confirmations are worded.
 */
#include "App/StatusReport.h"
#include "CommandLine/CommandTable.h"
#include "State/ScheduleTypes.h"

#include <charconv>
#include <ostream>

namespace leafshade {

namespace {

// "22:00", "7:05": 24-hour time whatever the locale, as minutes after
// midnight.
std::optional<int64_t> parseTime(std::string_view text) {
    auto colon = text.find(':');
    // One or two digits before the colon and exactly two after it: "7:05" passes, "7:5" and
    // "007:05" do not.
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || text.size() - colon - 1 != 2)
        return std::nullopt;
    auto number = [](std::string_view digits) -> std::optional<int> {
        int value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // from_chars stops at the first character that is no digit, so the end is compared to
        // refuse "1x". It also accepts a minus sign: "-5" would give -5, which the upper bounds
        // below let through, hence the sign check.
        if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
            digits[0] == '-' || digits[0] == '+')
            return std::nullopt;
        return value;
    };
    auto hour = number(text.substr(0, colon));
    auto minute = number(text.substr(colon + 1));
    if (!hour || !minute || *hour > 23 || *minute > 59)
        return std::nullopt;
    // "22:00" gives 22 * 60 + 0 = 1320 and "7:05" gives 425; the largest result is 1439, as
    // "24:00" is refused above.
    return *hour * 60 + *minute;
}

// What the instance wrote for a range, when it did.
std::string textField(const nlohmann::json& reply) {
    auto text = reply.find("text");
    return text != reply.end() && text->is_string() ? text->get<std::string>() : std::string();
}

// Reads a range number as showSchedule prints it, counting from 1. "0", "-1", "2x", an empty text
// and a number too large for int64_t all give nullopt.
std::optional<int64_t> parseIndex(std::string_view text) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < 1)
        return std::nullopt;
    return value;
}

CommandLineOutcome showSchedule(CommandSession& session) {
    auto status = session.runningStatus();
    if (auto* code = std::get_if<int>(&status))
        return CommandLineExit{*code};
    auto const& report = std::get<StatusReport>(status);
    auto& out = session.out();
    out << "Schedule: " << (report.isScheduleEnabled ? "on" : "off") << "\n";
    if (report.scheduleRanges.empty())
        out << "No ranges: the overlay is allowed all day.\n";
    // The printed number is the position plus one, the same number "schedule remove" takes.
    // Removing a range can therefore shift the numbers of those after it.
    for (size_t i = 0; i < report.scheduleRanges.size(); ++i)
        out << i + 1 << "  " << report.scheduleRanges[i].displayText() << "\n";
    out << "The schedule " << (report.isScheduleActive ? "allows" : "holds back") << " the overlay now.\n";
    out << "Next change: ";
    if (report.nextTransition) {
        auto const& next = *report.nextTransition;
        // The readable text comes first with the raw value in parentheses; when there is no
        // readable text, the raw value stands alone.
        if (auto text = report.nextTransitionDisplayText())
            out << *text << " (" << next << ")";
        else
            out << next;
    } else {
        out << "none";
    }
    out << "\n";
    return CommandLineExit{ExitStatus::success};
}

CommandLineOutcome runSchedule(CommandSession& session, const CommandArguments& arguments) {
    if (arguments.empty())
        return showSchedule(session);
    auto const& action = arguments[0];
    // The actions that change the schedule all send through here. It narrows the answer to JSON or
    // an exit code, and the callers return that code unchanged.
    auto send = [&](InstanceRequest request) -> std::variant<nlohmann::json, int> {
        auto reply = session.ask(request, CommandSession::WhenNotRunning::start);
        if (auto* code = std::get_if<int>(&reply))
            return *code;
        return std::get<nlohmann::json>(reply);
    };
    if (action == "on" || action == "off") {
        if (arguments.size() != 1)
            return CommandLineExit{session.usageError("\"schedule " + action + "\" takes no arguments")};
        // One request serves both words: "on" sends true, "off" sends false.
        auto reply = send(InstanceRequest::named("schedule.enable", {action == "on"}));
        return CommandLineExit{std::holds_alternative<int>(reply) ? std::get<int>(reply)
                                                                  : ExitStatus::success};
    }
    if (action == "add") {
        if (arguments.size() != 3)
            return CommandLineExit{
                session.usageError("\"schedule add\" takes a start and an end, as in 22:00 06:00")};
        auto start = parseTime(arguments[1]);
        auto end = parseTime(arguments[2]);
        // Both times are checked before the request is built, since *start and *end are read
        // without a further test. If both are wrong, the start is the one reported. Their order is
        // not checked: 22:00 06:00 goes out as 1320 and 360, an end smaller than its start.
        for (auto const& [time, text] : {std::pair{start, arguments[1]}, std::pair{end, arguments[2]}}) {
            if (!time)
                return CommandLineExit{session.usageError(
                    "\"" + shown(text) + "\" is not a time of day (24-hour HH:MM, as in 06:00)")};
        }
        auto reply = send(InstanceRequest::named("schedule.add", {*start, *end}));
        if (auto* code = std::get_if<int>(&reply))
            return CommandLineExit{*code};
        auto const& added = std::get<nlohmann::json>(reply);
        // The number is the instance's to give; a reply without one prints as 0.
        auto index = added.value("index", 0);
        session.out() << "Added range " << index << ": "
                      << StatusReport::Range{*start, *end, textField(added)}.displayText() << "\n";
        return CommandLineExit{ExitStatus::success};
    }
    if (action == "remove") {
        if (arguments.size() != 2)
            return CommandLineExit{session.usageError(
                "\"schedule remove\" takes the index of a range (see leafshade schedule)")};
        auto index = parseIndex(arguments[1]);
        if (!index)
            return CommandLineExit{session.usageError("\"" + shown(arguments[1]) +
                                                      "\" is not a range index (1 for the first range)")};
        // Only the lower bound was checked here, as this process does not know how many ranges
        // exist. An exit code from the request ends the command before anything is printed as
        // removed.
        auto reply = send(InstanceRequest::named("schedule.remove", {*index}));
        if (auto* code = std::get_if<int>(&reply))
            return CommandLineExit{*code};
        auto const& removed = std::get<nlohmann::json>(reply);
        // The command knows just the index, so the times of the removed range have to come from
        // the reply. Unless both are there as integers, the line stays at "Removed range 2",
        // without times.
        auto start = removed.find("startMinutes");
        auto end = removed.find("endMinutes");
        session.out() << "Removed range " << *index;
        if (start != removed.end() && end != removed.end() && start->is_number_integer() &&
            end->is_number_integer())
            session.out() << ": "
                          << StatusReport::Range{start->get<int64_t>(), end->get<int64_t>(),
                                                 textField(removed)}
                                 .displayText();
        session.out() << "\n";
        return CommandLineExit{ExitStatus::success};
    }
    return CommandLineExit{
        session.usageError("unknown schedule action \"" + shown(action) + "\" (use on, off, add or remove)")};
}

} // namespace

void addScheduleCommands(CommandTable& table) {
    table.push_back({"schedule",
                     "schedule  show the schedule: on or off, the numbered ranges,\n"
                     "  whether it allows the overlay now, the next change\n"
                     "schedule on | off  use the schedule, or not (its ranges stay)\n"
                     "schedule add START END  add a daily range, 24-hour times (22:00 06:00)\n"
                     "schedule remove INDEX  remove a range by the number schedule shows",
                     runSchedule});
}

} // namespace leafshade
