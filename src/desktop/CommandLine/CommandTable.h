#pragma once

#include "App/StatusReport.h"
#include "CommandLine/CommandLine.h"
#include "Instance/InstanceProtocol.h"
#include "State/HotKeyBinding.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace leafshade {

// Exit statuses of every command.
namespace ExitStatus {
inline constexpr int success = 0;
// Leafshade cannot be reached, or did not do what was asked.
inline constexpr int failure = 1;
// The command was not understood; nothing changed.
inline constexpr int usage = 2;
} // namespace ExitStatus

// What a command works with: the streams, and the running instance, reached
// (and started, when a command needs it) on first use and kept for the
// command's further requests.
class CommandSession {
public:
    explicit CommandSession(const CommandLineEnvironment& environment);
    ~CommandSession();
    CommandSession(const CommandSession&) = delete;
    CommandSession& operator=(const CommandSession&) = delete;

    std::ostream& out() const;
    std::ostream& err() const;

    // "leafshade: <problem>" and a pointer to --help; returns the usage status.
    int usageError(std::string_view problem) const;
    // "leafshade: <message>"; returns the failure status.
    int failure(std::string_view message) const;

    enum class WhenNotRunning {
        // Start Leafshade and wait until it answers.
        start,
        // Leave it; the reply is then NotRunning and nothing was printed.
        leave,
    };
    struct NotRunning {};
    // The instance's reply to `request` ({"ok": true, ...}), NotRunning, or
    // the exit status after the reason was printed (a refusal marked as
    // bad input gives the usage status).
    std::variant<nlohmann::json, NotRunning, int> ask(const InstanceRequest& request, WhenNotRunning);
    // The same for several requests, sent at once on one connection and
    // answered in order; the reply is the last one's, and the first refused
    // one gives its exit status (those after it were sent all the same).
    std::variant<nlohmann::json, NotRunning, int> ask(std::span<const InstanceRequest> requests,
                                                      WhenNotRunning);

    // What the running Leafshade holds, or the exit status after saying that
    // none runs or that its answer cannot be read. Never starts one.
    std::variant<StatusReport, int> runningStatus();

    // Follows the running Leafshade's status: `onStatus` gets it at once and
    // again each time it changes, as the instance tells. Returns, with the
    // failure status after saying why, only when none runs, or once the
    // instance has ended or cannot be reached any more.
    int watchStatus(const std::function<void(const StatusReport&, const nlohmann::json&)>& onStatus);

    // Opens the running Leafshade's panel, starting it if needed (in the
    // foreground mode with none running, this process becomes it).
    CommandLineOutcome openPanel();

    // Sends requests that change something, in order, and gives the reply to
    // the last, or the exit status after the reason was printed (the first
    // refused one ends it); starts Leafshade when none runs. In the
    // foreground mode with none running, this process becomes it and carries
    // them out once started.
    std::variant<nlohmann::json, StartInstance, int> change(std::vector<InstanceRequest> requests);
    std::variant<nlohmann::json, StartInstance, int> change(InstanceRequest request);

    // Becomes the instance, quietly, as the login entry starts it; with one
    // running already there is nothing to do.
    CommandLineOutcome startAtLogin();

    // Waits until no instance holds the lock (after a quit); false when it
    // still does at the reply timeout.
    bool waitUntilGone();

    const CommandLineEnvironment& environment() const;

private:
    // The exit status once the connection failed, after saying why.
    int lostConnection(const Error& error, bool mayStillApply);
    // The exit status for a reply that refuses, after saying why; none for
    // one that did what was asked.
    std::optional<int> checkedReply(const nlohmann::json& reply);

    struct State;
    std::unique_ptr<State> m_state;
};

using CommandArguments = std::vector<std::string>;

// What the requests of one command come to on the wire, when that is more
// than the running Leafshade takes at once.
std::optional<std::string> tooLargeToSend(const std::vector<InstanceRequest>& requests);

// An argument as a one-line message shows it: control characters would break
// the line (or the terminal), so they show as '?'.
std::string shown(std::string_view text);

// One command of `leafshade COMMAND ...`. `help` holds the lines of --help
// for it: each a synopsis, then two or more spaces, then what it does; a
// line starting with spaces continues the one before.
struct CommandDescription {
    std::string_view name;
    std::string_view help;
    // Null for a command that only the instance program carries (it links
    // the toolkit): that program gives it in
    // CommandLineEnvironment::toolkitCommands.
    std::function<CommandLineOutcome(CommandSession&, const CommandArguments&)> run;
    // Needs what only the instance program links (the toolkit's image
    // writer, its D-Bus module, the locale's collation): the `leafshade`
    // command hands the whole command line over to that program.
    bool needsToolkit = false;
};

using CommandTable = std::vector<CommandDescription>;

// Every command, in the order --help lists them. Each group of commands
// lives in its own file and adds itself in CommandTable.cpp with one line.
const CommandTable& commandTable();

void addOverlayCommands(CommandTable& table);
void addPresetCommands(CommandTable& table);
void addScheduleCommands(CommandTable& table);
void addExcludeCommands(CommandTable& table);
void addShortcutCommands(CommandTable& table);
void addDisplayCommands(CommandTable& table);
void addAutostartCommands(CommandTable& table);
void addLifecycleCommands(CommandTable& table);
// `render` and `gnome-extension`, which need neither a display nor a running
// Leafshade.
void addToolkitCommands(CommandTable& table);

// A chord as the user may write it: the Linux keys in any case and order
// ("ctrl+alt+p", "Alt+Ctrl+P", "ctrl+shift+f12", "none") or its stored value
// ("control-option-p"); says why when it is none.
ErrorOr<HotKeyBinding> parseShortcutArgument(std::string_view argument);

} // namespace leafshade
