#pragma once

#include "CommandLine/CommandLine.h"

namespace leafshade {

// The desktop application: checks for a display, starts Qt, builds the
// composition root over the real services, applies the URLs it was started
// with, serves the user's other `leafshade` processes through `instance` and
// runs the event loop until the user quits.
class LeafshadeApp {
public:
    static int run(int argc, char** argv, StartInstance instance);
};

} // namespace leafshade
