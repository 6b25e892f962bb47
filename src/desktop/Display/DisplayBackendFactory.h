#pragma once

#include "Display/DisplayBackend.h"
#include "Support/ErrorOr.h"

#include <memory>
#include <optional>
#include <string>

namespace leafshade {

class DesktopEntryCatalog;

enum class DisplayBackendKind {
    x11,
    // X11 through a Wayland session's XWayland server.
    xwayland,
    // The same in GNOME, whose shell gives the application in front, the
    // global shortcut and a top-bar item through Leafshade's extension.
    xwaylandGnome,
    // Layer surfaces of a Wayland compositor that offers the layer shell.
    waylandLayerShell,
};

// The one place that decides which back end a session gets.
class DisplayBackendFactory {
public:
    // Picks the back end from the session's environment and checks that its
    // display answers. Runs before the toolkit starts, since the choice also
    // tells the toolkit which platform to load. Fails, with a message for the
    // user, when there is nothing to show the overlay on.
    static ErrorOr<DisplayBackendFactory> forSession();

    DisplayBackendKind kind() const { return m_kind; }

    // Builds the back end once the toolkit runs. Fails when the display
    // lacks something the overlay needs. `applications` are the installed
    // applications the workspace matches windows to; it must outlive the
    // back end.
    ErrorOr<std::unique_ptr<DisplayBackend>> make(EventLoop& loop,
                                                  const DesktopEntryCatalog& applications) const;

private:
    explicit DisplayBackendFactory(DisplayBackendKind kind)
        : m_kind(kind) {}

    DisplayBackendKind m_kind;
};

} // namespace leafshade
