#include "Display/DisplayBackendFactory.h"

#include "Wayland/WaylandBackend.h"
#include "Wayland/WaylandConnection.h"
#include "X11/X11Backend.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QLibraryInfo>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <xcb/xcb.h>
#ifdef LEAFSHADE_HAVE_JOURNAL
#include <systemd/sd-bus.h>
#endif

namespace leafshade {

namespace {

bool isSet(char const* name) {
    char const* value = std::getenv(name);
    return value && *value;
}

// "ubuntu:GNOME" → "ubuntu", "GNOME".
std::vector<std::string> currentDesktops() {
    std::vector<std::string> desktops;
    char const* variable = std::getenv("XDG_CURRENT_DESKTOP");
    std::string_view list = variable ? variable : "";
    while (!list.empty()) {
        auto const end = list.find(':');
        desktops.emplace_back(list.substr(0, end));
        if (end == std::string_view::npos)
            break;
        list.remove_prefix(end + 1);
    }
    return desktops;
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

// Ask the X server before the toolkit does: it aborts the process when it
// cannot connect.
bool isXServerReachable() {
    xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
    bool const isReachable = !xcb_connection_has_error(probe);
    xcb_disconnect(probe);
    return isReachable;
}

// Whether Leafshade's GNOME Shell extension is on the session bus, in the
// shell's own connection. Asked before the toolkit starts (it chooses the
// panel's platform), so not through the toolkit's bus connection.
bool isGnomeShellExtensionRunning() {
#ifdef LEAFSHADE_HAVE_JOURNAL
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return false;
    // A shell that does not answer at once is not one to rely on.
    sd_bus_set_method_call_timeout(bus, 2'000'000);
    auto owner = [bus](char const* name) -> std::string {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::string found;
        char const* unique = nullptr;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetNameOwner", &error, &reply, "s", name) >= 0 &&
            sd_bus_message_read(reply, "s", &unique) >= 0 && unique)
            found = unique;
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return found;
    };
    auto const extension = owner("io.github.leafshade.Leafshade.Shell");
    bool const isRunning = !extension.empty() && extension == owner("org.gnome.Shell");
    sd_bus_flush_close_unref(bus);
    return isRunning;
#else
    return false;
#endif
}

DisplayFacts sessionDisplayFacts() {
    DisplayFacts facts;
    facts.waylandDisplaySet = isSet("WAYLAND_DISPLAY");
    if (facts.waylandDisplaySet)
        facts.waylandGlobals = WaylandConnection::sessionGlobals();
    facts.xDisplaySet = isSet("DISPLAY");
    if (facts.xDisplaySet)
        facts.xDisplayName = std::getenv("DISPLAY");
    facts.desktops = currentDesktops();
    facts.toolkitHasWaylandPlatform = hasToolkitWaylandPlatform();
    if (isGnomeWaylandWithoutLayerShell(facts) && facts.toolkitHasWaylandPlatform)
        facts.gnomeShellExtensionRunning = isGnomeShellExtensionRunning();
    if (asksTheXServer(facts))
        facts.xServerReachable = isXServerReachable();
    return facts;
}

BusFacts sessionBusFacts() {
    BusFacts facts;
    facts.sessionBusAddressSet = std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
#ifdef LEAFSHADE_TEST_HOOKS
    facts.portalShortcutsAskedFor = std::getenv("LEAFSHADE_TEST_PORTAL_SHORTCUTS") != nullptr;
#endif
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return facts;
    for (auto name : busNamesAskedAbout) {
        QDBusReply<bool> reply =
            bus.interface()->isServiceRegistered(QString::fromLatin1(name.data(), qsizetype(name.size())));
        if (reply.isValid() && reply.value())
            facts.services.emplace(name);
    }
    return facts;
}

} // namespace

ErrorOr<DisplayBackendFactory> DisplayBackendFactory::forSession() {
    keepGraphicsDriverOut();
    auto facts = sessionDisplayFacts();
    auto const choice = TRY(chooseDisplay(facts));
    switch (choice.panel) {
    case PanelPlatform::asTheSessionSays:
        break;
    case PanelPlatform::wayland:
        ::setenv("QT_QPA_PLATFORM", "wayland", 1);
        break;
    case PanelPlatform::xcb:
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        break;
    }
    return DisplayBackendFactory(choice.kind, std::move(facts));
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
    auto const bus = servicesComeFromTheSessionBus(m_kind) ? sessionBusFacts() : BusFacts{};
    auto const services = chooseServices(m_kind, m_facts, bus);
    if (m_kind == DisplayBackendKind::waylandLayerShell)
        return asDisplayBackend(WaylandBackend::open(loop, applications, services));
    // The X server only once it is needed, where the extension draws.
    bool const x11WhenNeeded = m_kind == DisplayBackendKind::xwaylandGnome && panelsOnGnomeWayland(m_facts);
    return asDisplayBackend(
        X11Backend::open(backendName(m_kind), services, loop, applications, x11WhenNeeded));
}

} // namespace leafshade
