#include "Application/Toolkit.h"

namespace leafshade {

Toolkit::Toolkit(int& argc, char** argv)
    : m_application(argc, argv) {
    QApplication::setApplicationName("Leafshade");
    QApplication::setDesktopFileName("leafshade");
    // Leafshade lives in the status area; closing its last window is not quitting.
    QApplication::setQuitOnLastWindowClosed(false);
}

int Toolkit::exec() {
    return QApplication::exec();
}

void Toolkit::exit(int status) {
    QApplication::exit(status);
}

} // namespace leafshade
