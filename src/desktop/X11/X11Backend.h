#pragma once

#include "Display/DisplayBackend.h"
#include "Display/SessionChoice.h"
#include "Gnome/GnomeShellIntegration.h"
#include "Gnome/GnomeShellOverlay.h"
#include "Gnome/MutterDisplayConfig.h"
#include "Support/ErrorOr.h"
#include "X11/X11Connection.h"
#include "X11/X11HotKeyService.h"
#include "X11/X11OverlayHost.h"
#include "X11/X11ScreenService.h"
#include "X11/X11SelectionOwnerWatcher.h"
#include "X11/X11Side.h"
#include "X11/X11Workspace.h"

#include <memory>

namespace leafshade {

// The display back end of an X server, native or XWayland: Leafshade's own
// connection, the monitors and the overlay windows on it.
class X11Backend final : public DisplayBackend {
public:
    // Fails when the server cannot be reached or lacks an extension the
    // overlay needs.
    // Builds the services `services` names; `name` is the back end's.
    // With `x11WhenNeeded` (GNOME, the panel on Wayland), the X server is not
    // reached while Leafshade's extension draws the overlay: the connection
    // opens when the shell stops drawing it, and then stays open.
    static ErrorOr<std::unique_ptr<X11Backend>> open(std::string_view name, const ServiceChoice& services,
                                                     EventLoop&, const DesktopEntryCatalog& applications,
                                                     bool x11WhenNeeded = false);
    ~X11Backend() override;

    std::string_view name() const override { return m_name; }
    // Under GNOME, the shell's monitors and layers while Leafshade's
    // extension draws the overlay.
    ScreenService& screens() override;
    OverlayHost& overlayHost() override;
    // Null while the connection is not open: only an X11 panel uses the
    // XEmbed tray, and its connection opened at start.
    SystemTrayPresence* systemTray() override { return m_x11.systemTray(); }
    // Only X11 windows: under XWayland, native Wayland windows are not seen.
    // GNOME Shell sees both.
    Workspace* workspace() override;
    HotKeyService* hotKeyService() override;
    ShellStatusItem* shellStatusItem() override;
    std::optional<PauseReason> overlayHiddenReason() const override;
    std::string captureNote() const override;
    void setDisplayLostHandler(std::function<void()> handler) override { m_displayLost = std::move(handler); }

private:
    X11Backend(std::string_view name, const ServiceChoice& services, EventLoop&);
    // The services on the connection, once it is open.
    void buildX11Services(const ServiceChoice& services, EventLoop&, const DesktopEntryCatalog& applications);

    std::string_view m_name;
    std::function<void()> m_displayLost;
    // Services after the connection they use, so they are destroyed first.
    X11Side m_x11;
    // Each null where another provides it (GNOME Shell, the portal).
    std::unique_ptr<X11Workspace> m_workspace;
    std::unique_ptr<HotKeyService> m_hotKeys;
    // Under GNOME: the application in front, the shortcut and the status
    // item come from GNOME Shell (Gnome/).
    std::unique_ptr<GnomeShellIntegration> m_gnome;
    bool m_isShortcutGnomeShells;
    bool m_isFrontApplicationGnomeShells;
    bool m_isStatusItemGnomeShells;
    std::unique_ptr<GnomeShellOverlay> m_gnomeOverlay;
    // On GNOME's XWayland: Mutter's names for the monitors, whichever side
    // draws.
    std::unique_ptr<MutterDisplayConfig> m_mutter;
    std::unique_ptr<MutterNamedScreens> m_mutterNamedScreens;
    Subscription m_applicationsObservation;
};

} // namespace leafshade
