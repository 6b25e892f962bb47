#pragma once

#include <QPoint>
#include <memory>

class QWindow;
struct wl_display;
struct wl_event_queue;
struct wl_surface;
struct org_kde_plasma_shell;
struct org_kde_plasma_surface;

namespace leafshade {

// Places a window of the toolkit's own Wayland connection the way KWin
// places its shell's popups: at a position the program chooses (Wayland
// lets an ordinary window choose none), out of the task bar and the window
// switcher. KWin offers this to the programs its desktop files grant
// org_kde_plasma_shell; other compositors offer no such thing.
class PlasmaShellPlacement {
public:
    // The one placement of the program's connection, made on first use;
    // null off Wayland or where the compositor offers no plasma shell.
    static PlasmaShellPlacement* shared();
    ~PlasmaShellPlacement();
    PlasmaShellPlacement(const PlasmaShellPlacement&) = delete;
    PlasmaShellPlacement& operator=(const PlasmaShellPlacement&) = delete;

    // Moves the shown `window` to `topLeft` (global logical coordinates) and
    // keeps it out of the task bar and the switcher. The toolkit gives a
    // window a new surface each time it is shown; a new one is taken over
    // here.
    void place(QWindow& window, QPoint topLeft);
    // Before the window is hidden: the toolkit destroys its surface then,
    // and the shell's part of it must go first.
    void release();

private:
    PlasmaShellPlacement(wl_display* display, wl_event_queue* queue, org_kde_plasma_shell* shell,
                         unsigned version);

    wl_display* m_display;
    wl_event_queue* m_queue;
    org_kde_plasma_shell* m_shell;
    unsigned m_version;
    wl_surface* m_surface{};
    org_kde_plasma_surface* m_shellSurface{};
};

} // namespace leafshade
