#pragma once

#include "Support/ErrorOr.h"

#include <string_view>

namespace leafshade {

// The one way a source of events reports that it could not be set up or
// stopped working: one line in the log per feature, naming what the user
// loses and why ("<feature>: <what failed>: <cause>"), and nothing more. The
// feature runs degraded; the program goes on.
void reportFailedSource(std::string_view feature, const Error& error);

} // namespace leafshade
