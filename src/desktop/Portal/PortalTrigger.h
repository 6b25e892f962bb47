#pragma once

#include <string>
#include <string_view>

namespace leafshade {

// A portal's description of the keys that trigger a shortcut, as people
// read chords on this desktop: "CTRL+ALT+p" (the shortcuts format the
// portal documents), "Meta+Shift+P" (KDE) and "<Control><Alt>p" (GTK) all
// come out as "Ctrl+Alt+P" or "Super+Shift+P", modifiers in the order
// chordTitle() writes them. Text it cannot read as a chord comes back as it
// is, trimmed.
std::string readableTrigger(std::string_view description);

} // namespace leafshade
