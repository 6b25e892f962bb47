#pragma once

#include "Instance/DetachedInstance.h"
#include "Instance/InstanceProtocol.h"
#include "Instance/InstanceSocket.h"

#include <chrono>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace leafshade {

// The command line is done: exit with this code.
struct CommandLineExit {
    int code;
};

// This process is to become the instance: start the application, then
// carry out `pendingRequests` once start-up is complete, then serve the others
// through an InstanceServer made from `listener`. `isDetached` when a command
// started it in the background: once it serves, its standard streams let go
// of the starting command (finishDetachedStart).
struct StartInstance {
    InstanceListener listener;
    bool isDetached = false;
    // What the command that became the instance asked for (its URLs among
    // them), in order.
    std::vector<InstanceRequest> pendingRequests{};
    // Started by the session at login (`--autostart`): nobody is waiting
    // for a panel.
    bool isLoginStart = false;
};

using CommandLineOutcome = std::variant<CommandLineExit, StartInstance>;

// How a command that needs the instance starts it when none runs.
enum class StartMode {
    // This process becomes the instance and stays in the foreground.
    inProcess,
    // A new process in its own session becomes the instance; the command
    // waits until it answers, applies its work and returns.
    detached,
};

// The real path of this process's program (through /proc/self/exe, which is
// the fallback when it cannot be read).
std::string ownExecutablePath();

struct CommandLineEnvironment {
    // $XDG_RUNTIME_DIR, or null.
    const char* runtimeDirectory = nullptr;
    // $WAYLAND_DISPLAY and $DISPLAY, or null: the instance is one per user
    // and display, met on the display whatever the runtime folder.
    const char* waylandDisplay = nullptr;
    const char* x11Display = nullptr;
    uid_t uid = 0;
    std::ostream& out;
    std::ostream& err;
    // How long to wait for the running instance to answer (or, starting it,
    // to come up).
    std::chrono::milliseconds replyTimeout{20000};
    StartMode startMode = StartMode::inProcess;
    // The program that becomes the instance: what a detached start runs,
    // handing it the claimed instance. By its real path, so that ps, pgrep
    // and system monitors show its name.
    std::string executable = ownExecutablePath();
    // The instance a command handed to this process, if any.
    std::optional<HandedOverInstance> inheritedInstance = std::nullopt;
    // In the `leafshade` command, which links no toolkit: hands this
    // process's command line to the instance program for a command that
    // needs it (CommandDescription::needsToolkit), answering the exit status
    // if that fails.
    std::function<int()> handToToolkitProgram = {};
    // In the instance program: the commands of the table that only it
    // carries, by name, each answering its exit status.
    std::map<std::string, std::function<int(const std::vector<std::string>& arguments)>> toolkitCommands = {};
};

// `leafshade [--foreground] [COMMAND [ARGUMENTS...] | URL...]`: the commands
// of the command table (CommandTable.h), `--help`, `--version`, and
// `--autostart`, the quiet start of the login entry. Commands that
// change something go to the running instance, starting it when there is
// none.
CommandLineOutcome runCommandLine(const std::vector<std::string>& arguments,
                                  const CommandLineEnvironment& environment);

// The environment of this process: the runtime folder, the user, the
// standard streams; a detached start unless LEAFSHADE_FOREGROUND=1; an
// instance handed over by a detaching command.
CommandLineEnvironment commandLineEnvironmentFromProcess();

// The same, for main().
CommandLineOutcome runCommandLine(int argc, char** argv);

// The full usage text of `--help`.
std::string usageText();

} // namespace leafshade
