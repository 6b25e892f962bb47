#pragma once

#include <QApplication>

namespace leafshade {

// Qt, once for the whole program: the application object and what the
// desktop is told of Leafshade. Started after the display back end is
// chosen, since that choice tells Qt which platform to load.
class Toolkit {
public:
    // `argc` and `argv` must outlive the toolkit, as Qt keeps them.
    Toolkit(int& argc, char** argv);
    Toolkit(const Toolkit&) = delete;
    Toolkit& operator=(const Toolkit&) = delete;

    // Runs the main loop until exit() and returns the status given to it.
    int exec();
    // Ends the main loop at the end of this turn.
    static void exit(int status);

private:
    QApplication m_application;
};

} // namespace leafshade
