#pragma once

class QWidget;

namespace leafshade {

// Tells an X11 window manager and task bar that a top-level window is a
// popup hanging from a status-area item, not a window of its own: no task
// bar button, not in the pager, a popup's window type (with "utility" for
// managers that do not know it). It stays a managed window that takes the
// keyboard focus. Call before each showing: managers drop the window's
// state when it is hidden. Does nothing off X11.
void markAsTrayPopup(QWidget& window);

} // namespace leafshade
