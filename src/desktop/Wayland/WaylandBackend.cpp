#include "Wayland/WaylandBackend.h"

#include "DesktopEntries/DesktopEntryCatalog.h"
#include "KDE/KGlobalAccelHotKeyService.h"
#include "Portal/PortalHotKeyService.h"
#include "Support/AppLog.h"

#include <cstdlib>

namespace leafshade {

namespace {

// KDE's own registry first: on Plasma it shows the shortcut under
// Leafshade's name and takes the chord as asked. Elsewhere the portal, where
// the desktop offers shortcuts through it (Hyprland); sway offers neither.
std::unique_ptr<HotKeyService> desktopHotKeys() {
#ifdef LEAFSHADE_TEST_HOOKS
    // KWin runs a registry of its own, which would come first: its portal's
    // shortcuts are tested on it only when asked for.
    if (std::getenv("LEAFSHADE_TEST_PORTAL_SHORTCUTS"))
        return PortalHotKeyService::connectToSession();
#endif
    if (auto kde = KGlobalAccelHotKeyService::connectToSession())
        return kde;
    return PortalHotKeyService::connectToSession();
}

} // namespace

ErrorOr<std::unique_ptr<WaylandBackend>> WaylandBackend::open(EventLoop& loop,
                                                              const DesktopEntryCatalog& applications) {
    auto connection = WaylandConnection::open(loop);
    if (connection.isError())
        return connection.error();
    return std::unique_ptr<WaylandBackend>(new WaylandBackend(loop, applications, connection.releaseValue()));
}

WaylandBackend::WaylandBackend(EventLoop& loop, const DesktopEntryCatalog& applications,
                               std::unique_ptr<WaylandConnection> connection)
    : m_connection(std::move(connection))
    , m_screens(std::make_unique<WaylandScreenService>(*m_connection))
    , m_overlayHost(std::make_unique<WaylandOverlayHost>(*m_connection))
    , m_workspace(std::make_unique<ToplevelWorkspace>(
          loop, [&applications]() -> const DesktopEntryIndex& { return applications.index(); }))
    , m_foreignToplevels(ForeignToplevelWatcher::open(*m_connection, *m_workspace))
    , m_hotKeys(desktopHotKeys()) {
    if (!m_foreignToplevels) {
        auto plasmaWindows = PlasmaWindowWatcher::open(*m_connection, *m_workspace, loop);
        if (plasmaWindows.isError()) {
            AppLog::lifecycle().info("The application in front cannot be followed: " +
                                     plasmaWindows.error().message());
            m_workspace->setUnavailableReason(plasmaWindows.error().message());
        } else {
            m_plasmaWindows = plasmaWindows.releaseValue();
        }
    }
    m_applicationsObservation = applications.onChange([this] { m_workspace->reportActiveWindowAgain(); });
    m_connectionWatch =
        loop.watchReadable(m_connection->fileDescriptor(), [this] { m_connection->dispatchEvents(); });
    m_connection->setConnectionLostHandler([this] {
        // A dead socket stays readable; stop listening before anyone is told.
        m_connectionWatch.cancel();
        if (m_displayLost)
            m_displayLost();
    });
    // The round trips of the set-up may have left events in the queue
    // without the socket turning readable again.
    loop.post([connection = m_connection.get(), alive = std::weak_ptr<bool>(m_isAlive)] {
        if (alive.lock())
            connection->dispatchPending();
    });
}

WaylandBackend::~WaylandBackend() {
    *m_isAlive = false;
}

} // namespace leafshade
