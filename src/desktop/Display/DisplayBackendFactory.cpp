#include "Display/DisplayBackendFactory.h"

#include "Wayland/WaylandBackend.h"
#include "Wayland/WaylandConnection.h"
#include "X11/X11Backend.h"

#include <QLibraryInfo>
#include <cstdlib>
#include <filesystem>
#include <xcb/xcb.h>

namespace leafshade {

namespace {

bool isSet(char const* name) {
    char const* value = std::getenv(name);
    return value && *value;
}

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME").
bool isGnomeSession() {
    char const* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktops)
        return false;
    std::string_view list = desktops;
    while (!list.empty()) {
        auto const end = list.find(':');
        if (list.substr(0, end) == "GNOME")
            return true;
        if (end == std::string_view::npos)
            break;
        list.remove_prefix(end + 1);
    }
    return false;
}

// Qt's Wayland platform comes in its own package (qt6-wayland).
bool hasToolkitWaylandPlatform() {
    auto plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString();
    std::error_code ignored;
    return std::filesystem::exists(plugins + "/platforms/libqwayland-generic.so", ignored);
}

// The panel paints with the raster engine and nothing else here draws with
// OpenGL, yet the toolkit brings up EGL, and with it the graphics driver
// (Mesa's software driver and LLVM: some 48 MB resident), as soon as it shows
// a window on Wayland, only to ask whether it could draw window decorations;
// on X11 it would do the same through GLX for any window that asks whether
// it could be an OpenGL one. These are the toolkit's own switches for a
// program without OpenGL, and neither prints anything. The Wayland one also
// stops the toolkit drawing decorations itself; sway, KWin and the other
// compositors that speak the decoration protocol draw them for it, as they
// did before. A value the user set is theirs.
void keepGraphicsDriverOut() {
    ::setenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1", 0);
    ::setenv("QT_XCB_GL_INTEGRATION", "none", 0);
}

} // namespace

ErrorOr<DisplayBackendFactory> DisplayBackendFactory::forSession() {
    keepGraphicsDriverOut();
    bool const isWaylandSession = isSet("WAYLAND_DISPLAY");
    // A compositor with the layer shell gets native overlay surfaces. The
    // panel goes with them onto Qt's Wayland platform when it is installed,
    // and otherwise stays on XWayland, which works as well for it.
    if (isWaylandSession && WaylandConnection::sessionOffersLayerShell()) {
        if (hasToolkitWaylandPlatform()) {
            ::setenv("QT_QPA_PLATFORM", "wayland", 1);
            return DisplayBackendFactory(DisplayBackendKind::waylandLayerShell);
        }
        if (isSet("DISPLAY")) {
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            return DisplayBackendFactory(DisplayBackendKind::waylandLayerShell);
        }
        return Error::withMessage(
            "the panel needs Qt's Wayland platform (package qt6-wayland) or XWayland (DISPLAY is not set)");
    }
    // Otherwise Leafshade draws on X11. In a Wayland session without the
    // layer shell it runs through XWayland, so it needs DISPLAY either way;
    // without one there is nothing to draw on.
    if (!isSet("DISPLAY")) {
        return Error::withMessage(isWaylandSession
                                      ? "this Wayland session offers neither the layer shell nor an XWayland "
                                        "display (DISPLAY is not set); Leafshade needs one of them"
                                      : "no display to show the overlay on (DISPLAY is not set); start "
                                        "Leafshade inside a desktop session");
    }
    // Ask before the toolkit does: it aborts the process when it cannot
    // connect.
    xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
    bool const isReachable = !xcb_connection_has_error(probe);
    xcb_disconnect(probe);
    if (!isReachable) {
        return Error::withMessage(std::string("cannot open the X display \"") + std::getenv("DISPLAY") +
                                  "\"");
    }
    if (isWaylandSession) {
        // The overlay windows are X11 windows; the toolkit's must live on the
        // same server.
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        return DisplayBackendFactory(isGnomeSession() ? DisplayBackendKind::xwaylandGnome
                                                      : DisplayBackendKind::xwayland);
    }
    return DisplayBackendFactory(DisplayBackendKind::x11);
}

namespace {

// The concrete back end, or its failure, as the interface.
template<typename Backend>
ErrorOr<std::unique_ptr<DisplayBackend>> asDisplayBackend(ErrorOr<std::unique_ptr<Backend>> opened) {
    return std::unique_ptr<DisplayBackend>(TRY(std::move(opened)));
}

} // namespace

ErrorOr<std::unique_ptr<DisplayBackend>>
DisplayBackendFactory::make(EventLoop& loop, const DesktopEntryCatalog& applications) const {
    switch (m_kind) {
    case DisplayBackendKind::x11:
        return asDisplayBackend(X11Backend::open(X11Backend::Flavor::x11, loop, applications));
    case DisplayBackendKind::xwayland:
        return asDisplayBackend(X11Backend::open(X11Backend::Flavor::xwayland, loop, applications));
    case DisplayBackendKind::xwaylandGnome:
        return asDisplayBackend(X11Backend::open(X11Backend::Flavor::xwaylandGnome, loop, applications));
    case DisplayBackendKind::waylandLayerShell:
        return asDisplayBackend(WaylandBackend::open(loop, applications));
    }
    return Error::withMessage("unknown display back end");
}

} // namespace leafshade
