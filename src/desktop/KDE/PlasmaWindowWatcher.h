#pragma once

#include "Platform/MainQueue.h"
#include "Support/ErrorOr.h"
#include "Wayland/ToplevelWorkspace.h"
#include "Wayland/WaylandConnection.h"

#include <memory>
#include <string>
#include <vector>

struct org_kde_plasma_window_management;
struct org_kde_plasma_window;

namespace leafshade {

// Which window is active on KDE Plasma, and whether it is full screen on
// which outputs (by its geometry), from KWin's plasma window management. KWin offers it only to a program
// whose installed desktop file lists it in X-KDE-Wayland-Interfaces and whose Exec names the program's
// executable; the package's desktop file does. The app ID KWin reports is the desktop file's name. Feeds a
// ToplevelWorkspace.
class PlasmaWindowWatcher {
public:
    // The oldest version with initial_state, which tells when a window's
    // description is complete.
    static constexpr uint32_t oldestVersion = 4;

    // For a compositor that offers the interface at oldestVersion or later.
    // Fails, saying why in words for the status, when it withdrew it.
    static ErrorOr<std::unique_ptr<PlasmaWindowWatcher>> open(WaylandConnection&, ToplevelWorkspace&,
                                                              MainQueue&);
    ~PlasmaWindowWatcher();
    PlasmaWindowWatcher(const PlasmaWindowWatcher&) = delete;
    PlasmaWindowWatcher& operator=(const PlasmaWindowWatcher&) = delete;

private:
    struct Window {
        PlasmaWindowWatcher* watcher{};
        org_kde_plasma_window* window{};
        std::string appID;
        bool isActive{false};
        bool isFullScreen{false};
        // Where it is, in the compositor's logical coordinates (as the
        // outputs' logical geometry).
        int32_t x{}, y{}, width{}, height{};
        // Set once KWin has described the window (initial_state): until
        // then it may say the window is active before naming its app.
        bool isDescribed{false};
        bool isChanged{false};
    };

    PlasmaWindowWatcher(WaylandConnection&, ToplevelWorkspace&, MainQueue&,
                        org_kde_plasma_window_management*);
    void changed(Window&);
    void reportChanges();
    std::optional<FullScreenWindow> fullScreenOf(const Window&) const;
    void remove(Window&);

    friend struct PlasmaWindowListeners;

    WaylandConnection& m_connection;
    ToplevelWorkspace& m_workspace;
    org_kde_plasma_window_management* m_manager;
    std::vector<std::unique_ptr<Window>> m_windows;
    // KWin describes a change in several events (the old window's state,
    // the new one's): they are reported together, once read.
    CoalescedTask m_reportChanges;
};

} // namespace leafshade
