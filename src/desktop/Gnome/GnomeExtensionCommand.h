#pragma once

#include <string>
#include <vector>

namespace leafshade {

// `leafshade gnome-extension enable`: asks GNOME Shell to enable Leafshade's
// extension, or, when the running shell does not know it yet (installed
// during this session), adds it to the extensions enabled at the next login.
// Then tells whether the shell runs it, and why not. Answers the exit status.
int runGnomeExtensionCommand(std::vector<std::string> const& arguments);

} // namespace leafshade
