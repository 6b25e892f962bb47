#include "Display/DisplayBackend.h"

#include "X11/X11Backend.h"

#include <cstdlib>
#include <xcb/xcb.h>

namespace leafshade {

namespace {

bool isSet(char const* name) {
    char const* value = std::getenv(name);
    return value && *value;
}

} // namespace

std::optional<DisplayBackendFactory> DisplayBackendFactory::forSession(std::string& error) {
    // Leafshade draws on X11. In a Wayland session it runs through XWayland,
    // so it needs DISPLAY either way; without one there is nothing to draw on.
    bool const isWaylandSession = isSet("WAYLAND_DISPLAY");
    if (!isSet("DISPLAY")) {
        error = isWaylandSession ? "this Wayland session offers no XWayland display (DISPLAY is not set); "
                                   "Leafshade needs X11 or XWayland"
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

std::unique_ptr<DisplayBackend> DisplayBackendFactory::make(EventLoop& loop, std::string& error) const {
    switch (m_kind) {
    case DisplayBackendKind::x11:
        return X11Backend::open(X11Backend::Flavor::x11, loop, error);
    case DisplayBackendKind::xwayland:
        return X11Backend::open(X11Backend::Flavor::xwayland, loop, error);
    }
    return nullptr;
}

} // namespace leafshade
