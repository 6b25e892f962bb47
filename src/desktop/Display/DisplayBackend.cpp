#include "Display/DisplayBackend.h"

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

// Qt's Wayland platform comes in its own package (qt6-wayland).
bool hasToolkitWaylandPlatform() {
    auto plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString();
    std::error_code ignored;
    return std::filesystem::exists(plugins + "/platforms/libqwayland-generic.so", ignored);
}

} // namespace

std::optional<DisplayBackendFactory> DisplayBackendFactory::forSession(std::string& error) {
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
        error =
            "the panel needs Qt's Wayland platform (package qt6-wayland) or XWayland (DISPLAY is not set)";
        return std::nullopt;
    }
    // Otherwise Leafshade draws on X11. In a Wayland session without the
    // layer shell it runs through XWayland, so it needs DISPLAY either way;
    // without one there is nothing to draw on.
    if (!isSet("DISPLAY")) {
        error = isWaylandSession
                    ? "this Wayland session offers neither the layer shell nor an XWayland display "
                      "(DISPLAY is not set); Leafshade needs one of them"
                    : "no display to show the overlay on (DISPLAY is not set); start Leafshade "
                      "inside a desktop session";
        return std::nullopt;
    }
    // Ask before the toolkit does: it aborts the process when it cannot
    // connect.
    xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
    bool const isReachable = !xcb_connection_has_error(probe);
    xcb_disconnect(probe);
    if (!isReachable) {
        error = std::string("cannot open the X display \"") + std::getenv("DISPLAY") + "\"";
        return std::nullopt;
    }
    if (isWaylandSession) {
        // The overlay windows are X11 windows; the toolkit's must live on the
        // same server.
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        return DisplayBackendFactory(DisplayBackendKind::xwayland);
    }
    return DisplayBackendFactory(DisplayBackendKind::x11);
}

std::unique_ptr<DisplayBackend> DisplayBackendFactory::make(EventLoop& loop,
                                                            const DesktopEntryCatalog& applications,
                                                            std::string& error) const {
    switch (m_kind) {
    case DisplayBackendKind::x11:
        return X11Backend::open(X11Backend::Flavor::x11, loop, applications, error);
    case DisplayBackendKind::xwayland:
        return X11Backend::open(X11Backend::Flavor::xwayland, loop, applications, error);
    case DisplayBackendKind::waylandLayerShell:
        return WaylandBackend::open(loop, applications, error);
    }
    return nullptr;
}

} // namespace leafshade
