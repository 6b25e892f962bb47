#include "X11/X11Backend.h"

#include "DesktopEntries/DesktopEntryCatalog.h"
#include "Portal/PortalHotKeyService.h"
#include "Support/AppLog.h"

namespace leafshade {

ErrorOr<std::unique_ptr<X11Backend>> X11Backend::open(Flavor flavor, EventLoop& loop,
                                                      const DesktopEntryCatalog& applications) {
    auto connection = TRY(X11Connection::open(loop));
    return std::unique_ptr<X11Backend>(new X11Backend(flavor, loop, applications, std::move(connection)));
}

X11Backend::X11Backend(Flavor flavor, EventLoop& loop, const DesktopEntryCatalog& applications,
                       std::unique_ptr<X11Connection> connection)
    : m_flavor(flavor)
    , m_connection(std::move(connection))
    , m_screens(std::make_unique<X11ScreenService>(*m_connection, loop))
    , m_overlayHost(std::make_unique<X11OverlayHost>(*m_connection, loop,
                                                     flavor == Flavor::x11
                                                         ? X11OverlayHost::HiddenWindows::stayMapped
                                                         : X11OverlayHost::HiddenWindows::unmapped))
    , m_systemTray(std::make_unique<X11SystemTray>(*m_connection))
    , m_workspace(std::make_unique<X11Workspace>(
          *m_connection, loop,
          [&applications]() -> const DesktopEntryIndex& { return applications.index(); }))
    , m_portalHotKeys(flavor == Flavor::xwayland ? PortalHotKeyService::connectToSession() : nullptr)
    , m_hotKeys(flavor == Flavor::xwaylandGnome || m_portalHotKeys
                    ? nullptr
                    : std::make_unique<X11HotKeyService>(*m_connection, loop))
    , m_gnome(flavor == Flavor::xwaylandGnome ? std::make_unique<GnomeShellIntegration>() : nullptr) {
    // Subscribed before any controller, so a window the server refused is
    // tried again in the rebuild the new screens cause.
    m_retryOnScreenChange =
        m_screens->onScreenParametersChange([this] { m_overlayHost->retryFailedWindows(); });
    m_applicationsObservation = applications.onChange([this] { m_workspace->reportActiveWindowAgain(); });
    m_connectionWatch =
        loop.watchReadable(m_connection->fileDescriptor(), [this] { m_connection->dispatchEvents(); });
    m_connection->setConnectionLostHandler([this] {
        // A dead socket stays readable; stop listening before anyone is told.
        m_connectionWatch.cancel();
        AppLog::lifecycle().error("Lost the connection to the X display");
        if (m_displayLost)
            m_displayLost();
    });
    // Replies read while the services set up may have queued events.
    m_connection->scheduleDispatch();
}

X11Backend::~X11Backend() = default;

Workspace* X11Backend::workspace() {
    if (m_gnome)
        return &m_gnome->workspace();
    return m_workspace.get();
}

HotKeyService* X11Backend::hotKeyService() {
    if (m_gnome)
        return &m_gnome->hotKeys();
    if (m_portalHotKeys)
        return m_portalHotKeys.get();
    return m_hotKeys.get();
}

std::optional<std::string> X11Backend::overlayHiddenReason() const {
    return m_gnome ? m_gnome->overlayHiddenReason() : std::nullopt;
}

} // namespace leafshade
