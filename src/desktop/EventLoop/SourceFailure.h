#pragma once

#include <string_view>

namespace leafshade {

// The one way a source of events reports that it could not be set up or
// stopped working: one line in the log per feature, naming what the user
// loses, and nothing more. The feature runs degraded; the program goes on.
// `error` is an errno value, or 0 when there is none.
void reportFailedSource(std::string_view feature, std::string_view what, int error);

} // namespace leafshade
