#include "X11/X11Backend.h"

#include "DesktopEntries/DesktopEntryCatalog.h"
#include "KDE/KGlobalAccelHotKeyService.h"
#include "Portal/PortalHotKeyService.h"
#include "Support/AppLog.h"

#include <algorithm>

namespace leafshade {

namespace {

bool takesAnythingFromGnomeShell(const ServiceChoice& services) {
    return services.frontApplication == FrontApplicationProvider::gnomeShell ||
           services.statusItem == StatusItemProvider::gnomeShellTopBar ||
           std::ranges::find(services.shortcut, ShortcutProvider::gnomeShell) != services.shortcut.end();
}

// The first of the providers that comes up; GNOME Shell's is the
// integration's, and none is made for it here.
std::unique_ptr<HotKeyService> hotKeysFrom(const std::vector<ShortcutProvider>& providers,
                                           X11Connection& connection, EventLoop& loop) {
    for (auto provider : providers) {
        std::unique_ptr<HotKeyService> hotKeys;
        switch (provider) {
        case ShortcutProvider::kdeShortcutRegistry:
            hotKeys = KGlobalAccelHotKeyService::connectToSession();
            break;
        case ShortcutProvider::desktopPortal:
            hotKeys = PortalHotKeyService::connectToSession();
            break;
        case ShortcutProvider::x11KeyGrabs:
            hotKeys = std::make_unique<X11HotKeyService>(connection, loop);
            break;
        case ShortcutProvider::gnomeShell:
            return nullptr;
        }
        if (hotKeys)
            return hotKeys;
    }
    return nullptr;
}

} // namespace

ErrorOr<std::unique_ptr<X11Backend>> X11Backend::open(std::string_view name, const ServiceChoice& services,
                                                      EventLoop& loop,
                                                      const DesktopEntryCatalog& applications) {
    auto connection = TRY(X11Connection::open(loop));
    return std::unique_ptr<X11Backend>(
        new X11Backend(name, services, loop, applications, std::move(connection)));
}

X11Backend::X11Backend(std::string_view name, const ServiceChoice& services, EventLoop& loop,
                       const DesktopEntryCatalog& applications, std::unique_ptr<X11Connection> connection)
    : m_name(name)
    , m_connection(std::move(connection))
    , m_screens(std::make_unique<X11ScreenService>(*m_connection, loop))
    , m_overlayHost(std::make_unique<X11OverlayHost>(*m_connection, loop,
                                                     services.overlay == OverlayProvider::x11Windows
                                                         ? X11OverlayHost::HiddenWindows::stayMapped
                                                         : X11OverlayHost::HiddenWindows::unmapped))
    , m_systemTray(std::make_unique<X11SystemTray>(*m_connection))
    , m_workspace(services.frontApplication == FrontApplicationProvider::x11ActiveWindow
                      ? std::make_unique<X11Workspace>(
                            *m_connection, loop,
                            [&applications]() -> const DesktopEntryIndex& { return applications.index(); })
                      : nullptr)
    , m_hotKeys(hotKeysFrom(services.shortcut, *m_connection, loop))
    , m_gnome(takesAnythingFromGnomeShell(services) ? std::make_unique<GnomeShellIntegration>() : nullptr)
    , m_isShortcutGnomeShells(std::ranges::find(services.shortcut, ShortcutProvider::gnomeShell) !=
                              services.shortcut.end())
    , m_isFrontApplicationGnomeShells(services.frontApplication == FrontApplicationProvider::gnomeShell)
    , m_isStatusItemGnomeShells(services.statusItem == StatusItemProvider::gnomeShellTopBar)
    , m_gnomeOverlay(m_gnome
                         ? std::make_unique<GnomeShellOverlay>(m_gnome->drawing(), *m_screens, *m_overlayHost)
                         : nullptr) {
    // Subscribed before any controller, so a window the server refused is
    // tried again in the rebuild the new screens cause.
    m_retryOnScreenChange =
        m_screens->onScreenParametersChange([this] { m_overlayHost->retryFailedWindows(); });
    // The shell tells full-screen monitors; the overlay's screens are what
    // they are matched against.
    if (m_gnome)
        m_gnome->workspace().matchScreensOf(screens());
    if (m_workspace)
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

ScreenService& X11Backend::screens() {
    if (m_gnomeOverlay)
        return *m_gnomeOverlay;
    return *m_screens;
}

OverlayHost& X11Backend::overlayHost() {
    if (m_gnomeOverlay)
        return *m_gnomeOverlay;
    return *m_overlayHost;
}

Workspace* X11Backend::workspace() {
    if (m_isFrontApplicationGnomeShells)
        return &m_gnome->workspace();
    return m_workspace.get();
}

HotKeyService* X11Backend::hotKeyService() {
    if (m_isShortcutGnomeShells)
        return &m_gnome->hotKeys();
    return m_hotKeys.get();
}

ShellStatusItem* X11Backend::shellStatusItem() {
    return m_isStatusItemGnomeShells ? m_gnome.get() : nullptr;
}

std::string X11Backend::captureNote() const {
    if (m_gnomeOverlay && m_gnomeOverlay->isDrawnByTheShell())
        return "GNOME's own screenshots leave the texture out; screencasts and screen sharing include it.";
    return DisplayBackend::captureNote();
}

std::optional<PauseReason> X11Backend::overlayHiddenReason() const {
    return m_gnome ? m_gnome->overlayHiddenReason() : std::nullopt;
}

} // namespace leafshade
