#include "CommandLine/CommandLine.h"
#include "Instance/DetachedInstance.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

// The `leafshade` command. Most invocations only hand their work to the
// running Leafshade, and key bindings and status bars run them often, so this
// program links no toolkit: it starts in a few milliseconds. Whatever needs
// the toolkit (the instance itself, rendering a tile) is the instance
// program's, which this one starts or becomes.

namespace {

// Where the instance program lies relative to this one: the same relation
// in the build tree as once installed, so neither PATH nor a configured
// prefix is consulted.
std::string instanceProgramPath() {
    auto own = leafshade::ownExecutablePath();
    auto slash = own.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : own.substr(0, slash);
    auto const path = folder + "/" + LEAFSHADE_INSTANCE_PROGRAM_FROM_COMMAND;
    // Without "..": the path is what ps and pgrep -a show.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

int runInstanceProgram(const std::string& program, char** argv) {
    std::vector<char*> arguments{const_cast<char*>(program.c_str())};
    for (char** argument = argv + 1; *argument; ++argument)
        arguments.push_back(*argument);
    arguments.push_back(nullptr);
    ::execv(program.c_str(), arguments.data());
    std::fprintf(stderr, "leafshade: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    auto const instanceProgram = instanceProgramPath();
    auto environment = leafshade::commandLineEnvironmentFromProcess();
    environment.executable = instanceProgram;
    // What needs the toolkit (writing PNG, the shell's D-Bus, the locale's
    // order of the applications, which this program links nothing to know:
    // see CommandLocale.cpp) is the instance program's, as the command
    // table marks it.
    environment.handToToolkitProgram = [&] { return runInstanceProgram(instanceProgram, argv); };
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto outcome = leafshade::runCommandLine(arguments, environment);
    if (auto* exit = std::get_if<leafshade::CommandLineExit>(&outcome))
        return exit->code;

    // This process is to become Leafshade in the foreground: it turns into
    // the instance program, which takes the claimed instance and the work
    // that came with the command.
    auto& start = std::get<leafshade::StartInstance>(outcome);
    std::cout.flush();
    auto problem = leafshade::replaceWithInstanceProgram(
        start.listener, {.requests = std::move(start.pendingRequests), .isLoginStart = start.isLoginStart},
        instanceProgram, arguments);
    std::cerr << "leafshade: " << problem << "\n";
    return 1;
}
