#pragma once

#include "CommandLine/CommandLine.h"

#include <string>

namespace leafshade {

// Why the application ends. Every way out takes the same path (see quit()).
enum class QuitReason {
    // The user asked (a command, the panel).
    requested,
    // SIGTERM, SIGINT or SIGHUP.
    signal,
    // The session is ending.
    sessionEnded,
    // The X server went away; the only reason that is a failure.
    displayLost,
};

// The composition root: checks for a display, starts Qt, builds the core
// (AppCore) over the real services, applies the URLs it was started
// with, serves the user's other `leafshade` processes through `instance` and
// runs the event loop until it is asked to quit.
class LeafshadeApp {
public:
    static int run(int argc, char** argv, StartInstance instance);

    // Ends the running application the one orderly way: the main loop stops
    // at the end of this turn, the preferences are flushed, the instance
    // socket is removed and run() returns 0, or 1 when the display was lost.
    // Call it from the main loop.
    // Says why in the log before the loop ends, so a Leafshade that is
    // gone never leaves its user guessing.
    static void quit(QuitReason reason, const std::string& why);
};

} // namespace leafshade
