#pragma once

namespace leafshade {

// The desktop application: checks for a display, starts Qt, builds the
// composition root over the real services and runs the event loop until the
// user quits.
class LeafshadeApp {
public:
    static int run(int argc, char** argv);
};

} // namespace leafshade
