#pragma once

#include "CommandLine/CommandLine.h"

namespace leafshade {

// `leafshade exclude add ID|PATH`, `exclude remove ID`, `exclude list`.
// `arguments` start with "exclude". Applications are looked up here, in
// this process's desktop entries, so a mistake is reported to the person
// who typed it (exit 2, nothing changed); the change itself goes to the
// running instance, which is started when none runs, as for the other
// commands that change something. `list` needs a running instance.
CommandLineOutcome runExcludeCommand(const std::vector<std::string>& arguments,
                                     const CommandLineEnvironment& environment);

} // namespace leafshade
