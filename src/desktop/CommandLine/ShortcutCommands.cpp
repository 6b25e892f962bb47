/*
 * Shows or chooses the global shortcut. A choice is parsed here, sent to the instance in its
 * stored spelling and compared with what the reply confirms. If the desktop still has to decide,
 * the command polls the status until there is an answer or the time is up. Success is printed
 * after that wait, and a last status query adds a warning on stderr when the chord is kept but has
 * no effect.
 */
#include "CommandLine/CommandTable.h"
#include "State/HotKeyBinding.h"
#include "State/ServiceReason.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ostream>
#include <thread>

namespace leafshade {

namespace {

// Long enough for a person to answer the desktop's question.
constexpr std::chrono::seconds desktopAnswerLimit{120};

CommandLineOutcome showShortcut(CommandSession& session) {
    auto status = session.runningStatus();
    if (auto* code = std::get_if<int>(&status))
        return CommandLineExit{*code};
    auto const& report = std::get<StatusReport>(status);
    // The chord is printed before the error is looked at, so stdout names the choice even when the
    // command then fails.
    session.out() << keys(report.hotKeyBinding) << "\n";
    // The chosen chord is not in force: a script asking must hear it.
    if (report.hotKeyError)
        return CommandLineExit{session.failure(*report.hotKeyError)};
    return CommandLineExit{ExitStatus::success};
}

// The desktop (its portal) may ask the user before it grants a chord; the
// command says whether it did, as it does where the answer comes at once.
// Answers the exit status when it did not.
std::optional<int> awaitDesktop(CommandSession& session, HotKeyBinding binding) {
    // The steady clock keeps the limit at 120 seconds even if the system time is set meanwhile.
    auto const deadline = std::chrono::steady_clock::now() + desktopAnswerLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Ten polls a second at most. The pause comes before the first query too, and the deadline
        // is checked between rounds, so the last query may end a little after it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto status = session.runningStatus();
        if (auto* code = std::get_if<int>(&status))
            return *code;
        auto const& report = std::get<StatusReport>(status);
        // This has to be tested first: the error and the binding below are taken as the outcome
        // only once the desktop is no longer being waited for.
        if (report.isHotKeyAwaitingDesktop)
            continue;
        if (report.hotKeyError)
            return session.failure(*report.hotKeyError);
        // Another command or the panel may choose a different chord during the wait; the status
        // then describes that one, and reporting success for this one would be wrong.
        if (report.hotKeyBinding != binding)
            return session.failure("the shortcut was changed again meanwhile");
        return std::nullopt;
    }
    return session.failure("the desktop has not granted " + std::string(title(binding)) +
                           " yet; `leafshade status` says when it has");
}

CommandLineOutcome runShortcut(CommandSession& session, const CommandArguments& arguments) {
    if (arguments.empty())
        return showShortcut(session);
    if (arguments.size() != 1)
        return CommandLineExit{session.usageError("\"shortcut\" takes one chord")};
    auto parsed = parseShortcutArgument(arguments[0]);
    if (parsed.isError()) {
        return CommandLineExit{session.usageError("\"" + shown(arguments[0]) +
                                                  "\" is not a shortcut: " + parsed.error().message())};
    }
    auto const binding = std::optional<HotKeyBinding>(parsed.value());
    // The stored spelling is sent, not the typed one, so the comparison with the reply below does
    // not depend on how the user wrote the chord.
    auto sent = session.change(InstanceRequest::named("shortcut.set", {keys(*binding)}));
    if (auto* code = std::get_if<int>(&sent))
        return CommandLineExit{*code};
    if (auto* start = std::get_if<StartInstance>(&sent))
        return std::move(*start);
    auto const& reply = std::get<nlohmann::json>(sent);
    // A reply without the field reads as an empty string and counts as not confirmed.
    if (reply.value("hotKeyBinding", "") != keys(*binding))
        return CommandLineExit{session.failure("the running Leafshade did not confirm the shortcut")};
    // A missing flag means there is nothing to wait for. A failed wait returns its status before
    // the success line is printed.
    if (reply.value("awaitingDesktop", false)) {
        if (auto failed = awaitDesktop(session, *binding))
            return CommandLineExit{*failed};
    }
    session.out() << "Global shortcut: " << title(*binding) << "\n";
    // Kept, but nothing here takes it: say what does, as the status does.
    if (auto const wanted = binding->chord()) {
        // The choice is already made, so this query can only add a warning: if it yields an exit
        // code instead of a report, that code is dropped and the command still succeeds.
        auto status = session.runningStatus();
        if (auto* report = std::get_if<StatusReport>(&status); report && !report->hasGlobalShortcut) {
            if (report->globalShortcutUnavailableReason)
                session.err() << "leafshade: the choice is kept but not in effect now: "
                              << *report->globalShortcutUnavailableReason << "\n";
            else
                session.err()
                    << "leafshade: the choice is kept but never in effect here: this desktop offers no "
                       "global shortcuts; "
                    << ServiceReason{ServiceReason::Cause::noShortcutService,
                                     ServiceReason::bindingAdvice(*wanted)}
                           .clause()
                    << "\n";
        }
    }
    return CommandLineExit{ExitStatus::success};
}

} // namespace

ErrorOr<HotKeyBinding> parseShortcutArgument(std::string_view argument) {
    return parseHotKeyBinding(argument);
}

void addShortcutCommands(CommandTable& table) {
    table.push_back({"shortcut",
                     "shortcut [CHORD]  show or choose the global shortcut that turns\n"
                     "  the overlay on and off: ctrl+alt+p, super+shift+p,\n"
                     "  a chord of your own such as ctrl+shift+f12, or none;\n"
                     "  exits with 1 when another program holds the chord",
                     runShortcut});
}

} // namespace leafshade
