/*
 * Assembles the services of an X11 or XWayland session from a ServiceChoice and hands them out
 * through accessors. The constructor makes the GNOME and Mutter objects without opening the
 * connection; open() then connects if the X server is needed and builds the services that use the
 * connection. Each accessor prefers the GNOME object where there is one and otherwise falls back
 * to the X11 side, or to null for optional services.
 */
#include "X11/X11Backend.h"

#include "DesktopEntries/DesktopEntryCatalog.h"
#include "KDE/KGlobalAccelHotKeyService.h"
#include "Portal/PortalHotKeyService.h"
#include "Support/AppLog.h"

#include <algorithm>

namespace leafshade {

namespace {

// Decides whether m_gnome exists. The accessors dereference m_gnome on the strength of the three
// m_is...GnomeShells flags alone, so every condition that sets a flag has to be covered here too.
bool takesAnythingFromGnomeShell(const ServiceChoice& services) {
    return services.frontApplication == FrontApplicationProvider::gnomeShell ||
           services.statusItem == StatusItemProvider::gnomeShellTopBar ||
           std::ranges::find(services.shortcut, ShortcutProvider::gnomeShell) != services.shortcut.end();
}

// The first of the providers that comes up; GNOME Shell's is the
// integration's, and none is made for it here.
std::unique_ptr<HotKeyService> hotKeysFrom(const std::vector<ShortcutProvider>& providers,
                                           X11Connection& connection, EventLoop& loop) {
    // The list is in order of preference. With kdeShortcutRegistry then x11KeyGrabs, a null from
    // the first moves on to the key grabs; those are made without a null result, so nothing listed
    // after them is tried.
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
            // Ends the search rather than skipping the entry: providers listed after GNOME Shell
            // are not tried, and hotKeyService() returns the integration's service instead.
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
                                                      const DesktopEntryCatalog& applications,
                                                      bool x11WhenNeeded) {
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<X11Backend> backend(new X11Backend(name, services, loop));
    // The extension answered as the link was made: while it draws, nothing
    // of the X server is needed (the shortcut, the application in front and
    // the status item come from it on GNOME).
    bool const isX11Needed =
        !x11WhenNeeded || !backend->m_gnomeOverlay || !backend->m_gnomeOverlay->isDrawnByTheShell();
    if (isX11Needed) {
        // On failure the error is returned from here and the half-built backend is destroyed with
        // its unique_ptr. The services come second because they take a reference to the connection
        // this opens.
        TRY(backend->m_x11.open());
        backend->buildX11Services(services, loop, applications);
    }
    // The shell tells full-screen monitors; the overlay's screens are what
    // they are matched against.
    if (backend->m_gnome)
        backend->m_gnome->workspace().matchScreensOf(backend->screens());
    return backend;
}

// Members are initialised in the header's order, so m_x11 and m_gnome exist before m_gnomeOverlay
// takes references to them. The name is kept as a view: its characters must outlive the backend.
X11Backend::X11Backend(std::string_view name, const ServiceChoice& services, EventLoop& loop)
    : m_name(name)
    , m_x11(loop,
            services.overlay == OverlayProvider::x11Windows ? X11OverlayHost::HiddenWindows::stayMapped
                                                            : X11OverlayHost::HiddenWindows::unmapped,
            [this] {
                // Looked up when the display is lost, since setDisplayLostHandler() can only be
                // called after construction; until then the handler is empty.
                if (m_displayLost)
                    m_displayLost();
            })
    , m_gnome(takesAnythingFromGnomeShell(services) ? std::make_unique<GnomeShellIntegration>() : nullptr)
    , m_isShortcutGnomeShells(std::ranges::find(services.shortcut, ShortcutProvider::gnomeShell) !=
                              services.shortcut.end())
    , m_isFrontApplicationGnomeShells(services.frontApplication == FrontApplicationProvider::gnomeShell)
    , m_isStatusItemGnomeShells(services.statusItem == StatusItemProvider::gnomeShellTopBar)
    , m_gnomeOverlay(m_gnome ? std::make_unique<GnomeShellOverlay>(m_gnome->drawing(), m_x11, m_x11)
                             : nullptr) {
    // XWayland names its outputs XWAYLAND0 and on, the extension by their
    // order: neither is the connector GNOME shows, nor the same on both.
    if (m_name == "xwayland") {
        m_mutter = std::make_unique<MutterDisplayConfig>();
        // Wraps the screens that would otherwise be returned. The cast gives both branches one
        // type, ScreenService&, as the two classes differ.
        m_mutterNamedScreens = std::make_unique<MutterNamedScreens>(
            m_gnomeOverlay ? static_cast<ScreenService&>(*m_gnomeOverlay) : m_x11, *m_mutter);
    }
}

void X11Backend::buildX11Services(const ServiceChoice& services, EventLoop& loop,
                                  const DesktopEntryCatalog& applications) {
    // Requires an open connection, since the pointer is dereferenced unchecked.
    auto& connection = *m_x11.connection();
    if (services.frontApplication == FrontApplicationProvider::x11ActiveWindow) {
        // The lambda keeps a reference to the catalog, which must therefore outlive the workspace.
        m_workspace = std::make_unique<X11Workspace>(
            connection, loop, [&applications]() -> const DesktopEntryIndex& { return applications.index(); });
        // The subscription is the last member declared, so it is destroyed before the m_workspace
        // its handler uses.
        m_applicationsObservation = applications.onChange([this] { m_workspace->reportActiveWindowAgain(); });
    }
    m_hotKeys = hotKeysFrom(services.shortcut, connection, loop);
}

X11Backend::~X11Backend() = default;

ScreenService& X11Backend::screens() {
    // Checked first because it already wraps the overlay's or the X11 side's screens; returning
    // either of those directly would lose Mutter's names.
    if (m_mutterNamedScreens)
        return *m_mutterNamedScreens;
    if (m_gnomeOverlay)
        return *m_gnomeOverlay;
    return m_x11;
}

OverlayHost& X11Backend::overlayHost() {
    // Returned even while the shell is not drawing: it was given m_x11 as well, so callers keep
    // one host throughout.
    if (m_gnomeOverlay)
        return *m_gnomeOverlay;
    return m_x11;
}

Workspace* X11Backend::workspace() {
    if (m_isFrontApplicationGnomeShells)
        return &m_gnome->workspace();
    return m_workspace.get();
}

HotKeyService* X11Backend::hotKeyService() {
    // GNOME Shell anywhere in the shortcut list takes precedence over m_hotKeys.
    if (m_isShortcutGnomeShells)
        return &m_gnome->hotKeys();
    return m_hotKeys.get();
}

ShellStatusItem* X11Backend::shellStatusItem() {
    return m_isStatusItemGnomeShells ? m_gnome.get() : nullptr;
}

std::string X11Backend::captureNote() const {
    // Asked on each call, so the note follows whichever side is drawing at the time.
    if (m_gnomeOverlay && m_gnomeOverlay->isDrawnByTheShell())
        return "GNOME's own screenshots leave the texture out; screencasts and screen sharing include it.";
    return DisplayBackend::captureNote();
}

std::optional<PauseReason> X11Backend::overlayHiddenReason() const {
    return m_gnome ? m_gnome->overlayHiddenReason() : std::nullopt;
}

} // namespace leafshade
