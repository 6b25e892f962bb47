#pragma once

#include "Instance/InstanceProtocol.h"
#include "Instance/InstanceSocket.h"

#include <chrono>
#include <iosfwd>
#include <string>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace leafshade {

// The command line is done: exit with this code.
struct CommandLineExit {
    int code;
};

// No instance was running and this process has become it: start the
// application, then open `pendingURLs` once start-up is complete, then serve
// the others through an InstanceServer made from `listener`.
struct StartInstance {
    InstanceListener listener;
    std::vector<std::string> pendingURLs;
    // Requests to carry out after the URLs (exclude add and remove).
    std::vector<InstanceRequest> pendingRequests{};
};

using CommandLineOutcome = std::variant<CommandLineExit, StartInstance>;

struct CommandLineEnvironment {
    // $XDG_RUNTIME_DIR, or null.
    const char* runtimeDirectory = nullptr;
    uid_t uid = 0;
    std::ostream& out;
    std::ostream& err;
    // How long to wait for the running instance to answer.
    std::chrono::milliseconds replyTimeout{20000};
};

// `leafshade`, `leafshade URL...`, `leafshade on|off|toggle`,
// `leafshade intensity VALUE`, `leafshade status [--json]`, `--help`,
// `--version`. Commands that change something go to the running instance, or
// make this process the instance when there is none.
CommandLineOutcome runCommandLine(const std::vector<std::string>& arguments,
                                  const CommandLineEnvironment& environment);

// The same, for main(): reads the environment, the user id and the standard
// streams.
CommandLineOutcome runCommandLine(int argc, char** argv);

} // namespace leafshade
