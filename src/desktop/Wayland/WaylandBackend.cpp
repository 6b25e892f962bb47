/*
 * Puts together the services of a Wayland session around one connection and keeps them supplied
 * with events. Only a failed connection makes open fail; a missing shortcut service or window list
 * is logged, and the latter also leaves its reason with the workspace. Once the constructor is
 * done, the event loop drives everything: a readable socket leads to dispatchEvents, a change of
 * installed applications to a new report of the active window, and a lost connection to the
 * display-lost handler.
 */
#include "Wayland/WaylandBackend.h"

#include "DesktopEntries/DesktopEntryCatalog.h"
#include "KDE/KGlobalAccelHotKeyService.h"
#include "Portal/PortalHotKeyService.h"
#include "Support/AppLog.h"

namespace leafshade {

namespace {

// The first of the providers that comes up.
std::unique_ptr<HotKeyService> hotKeysFrom(const std::vector<ShortcutProvider>& providers) {
    // The list's order is the order of preference: a provider that yields nothing passes the turn
    // to the next, and those after the first success are not connected to.
    for (auto provider : providers) {
        std::unique_ptr<HotKeyService> hotKeys;
        switch (provider) {
        case ShortcutProvider::kdeShortcutRegistry:
            hotKeys = KGlobalAccelHotKeyService::connectToSession();
            break;
        case ShortcutProvider::desktopPortal:
            hotKeys = PortalHotKeyService::connectToSession();
            break;
        // These have no service here, so the loop moves on as if they had failed to connect.
        case ShortcutProvider::x11KeyGrabs:
        case ShortcutProvider::gnomeShell:
            break;
        }
        if (hotKeys)
            return hotKeys;
    }
    return nullptr;
}

} // namespace

ErrorOr<std::unique_ptr<WaylandBackend>> WaylandBackend::open(EventLoop& loop,
                                                              const DesktopEntryCatalog& applications,
                                                              const ServiceChoice& services) {
    auto connection = TRY(WaylandConnection::open(loop));
    return std::unique_ptr<WaylandBackend>(
        new WaylandBackend(loop, applications, services, std::move(connection)));
}

WaylandBackend::WaylandBackend(EventLoop& loop, const DesktopEntryCatalog& applications,
                               const ServiceChoice& services, std::unique_ptr<WaylandConnection> connection)
    : m_connection(std::move(connection))
    , m_screens(std::make_unique<WaylandScreenService>(*m_connection))
    , m_overlayHost(std::make_unique<WaylandOverlayHost>(*m_connection))
    , m_workspace(std::make_unique<ToplevelWorkspace>(
          loop, [&applications]() -> const DesktopEntryIndex& { return applications.index(); }))
    , m_hotKeys(hotKeysFrom(services.shortcut)) {
    if (m_hotKeys == nullptr && !services.shortcutUnavailableReason.empty())
        AppLog::lifecycle().info("No global shortcut: " + services.shortcutUnavailableReason);
    // Starts as the reason given with the choice of services; a watcher that was chosen but fails
    // to open replaces it with its own.
    auto frontApplicationUnavailable = services.frontApplicationUnavailableReason;
    switch (services.frontApplication) {
    case FrontApplicationProvider::foreignToplevels:
        m_foreignToplevels = ForeignToplevelWatcher::open(*m_connection, *m_workspace);
        if (!m_foreignToplevels)
            frontApplicationUnavailable = "the compositor withdrew its list of windows "
                                          "(zwlr_foreign_toplevel_manager_v1) as Leafshade bound it";
        break;
    case FrontApplicationProvider::plasmaWindows:
        if (auto plasmaWindows = PlasmaWindowWatcher::open(*m_connection, *m_workspace, loop);
            plasmaWindows.isError())
            frontApplicationUnavailable = plasmaWindows.error().message();
        else
            m_plasmaWindows = plasmaWindows.releaseValue();
        break;
    case FrontApplicationProvider::none:
    case FrontApplicationProvider::x11ActiveWindow:
    case FrontApplicationProvider::gnomeShell:
        break;
    }
    if (!m_foreignToplevels && !m_plasmaWindows) {
        AppLog::lifecycle().info("The application in front cannot be followed: " +
                                 frontApplicationUnavailable);
        m_workspace->setUnavailableReason(frontApplicationUnavailable);
    }
    // The handler uses the workspace, and the index source above keeps a reference to the catalog,
    // so the catalog must outlive this object.
    m_applicationsObservation = applications.onChange([this] { m_workspace->reportActiveWindowAgain(); });
    m_connectionWatch =
        loop.watchReadable(m_connection->fileDescriptor(), [this] { m_connection->dispatchEvents(); });
    // Set only after the watch exists, because the handler cancels it.
    m_connection->setConnectionLostHandler([this] {
        // A dead socket stays readable; stop listening before anyone is told.
        m_connectionWatch.cancel();
        if (m_displayLost)
            m_displayLost();
    });
    // The round trips of the set-up may have left events in the queue
    // without the socket turning readable again.
    loop.post([connection = m_connection.get(), alive = m_lifetime.watch()] {
        // The loop may run this after the back end is gone; the connection pointer would then
        // dangle, so the lifetime is asked first.
        if (alive)
            connection->dispatchPending();
    });
}

// Ended before any member is destroyed, so that a call still posted in the loop finds it over.
WaylandBackend::~WaylandBackend() {
    m_lifetime.end();
}

} // namespace leafshade
