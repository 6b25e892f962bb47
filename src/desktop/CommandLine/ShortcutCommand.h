#pragma once

#include "CommandLine/CommandLine.h"
#include "State/HotKeyBinding.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace leafshade {

// The binding a `leafshade shortcut` argument names: a stored value
// ("command-shift-p", "disabled"...) or the chord as written ("super+shift+p",
// "none"), in any letter case.
std::optional<HotKeyBinding> parseShortcutArgument(std::string_view argument);

// `leafshade shortcut BINDING`: asks the running Leafshade for the global
// shortcut the way its panel does and reports the answer. Exit 0 when the
// shortcut is in force, 1 when it cannot be had (the reason on stderr) or no
// Leafshade runs, 2 for arguments that are not understood.
int runShortcutCommand(const std::vector<std::string>& arguments, const CommandLineEnvironment& environment);

} // namespace leafshade
