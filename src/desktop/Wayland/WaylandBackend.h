#pragma once

#include "Display/DisplayBackend.h"
#include "Display/SessionChoice.h"
#include "KDE/PlasmaWindowWatcher.h"
#include "Platform/HotKeyService.h"
#include "Support/ErrorOr.h"
#include "Support/Lifetime.h"
#include "Wayland/ForeignToplevelWatcher.h"
#include "Wayland/ToplevelWorkspace.h"
#include "Wayland/WaylandConnection.h"
#include "Wayland/WaylandOverlayHost.h"
#include "Wayland/WaylandScreenService.h"

#include <memory>

namespace leafshade {

// The display back end of a Wayland compositor with the layer shell:
// Leafshade's own connection, its outputs and the overlay's layer surfaces.
class WaylandBackend final : public DisplayBackend {
public:
    // Fails when the compositor cannot be reached or lacks an interface the
    // overlay needs.
    // Builds the services `services` names.
    static ErrorOr<std::unique_ptr<WaylandBackend>> open(EventLoop&, const DesktopEntryCatalog& applications,
                                                         const ServiceChoice& services);
    ~WaylandBackend() override;

    std::string_view name() const override { return "wayland-layer-shell"; }
    ScreenService& screens() override { return *m_screens; }
    OverlayHost& overlayHost() override { return *m_overlayHost; }
    // The application in front where the compositor lists its windows to
    // clients (the wlr foreign-toplevel list, KDE's plasma window
    // management); elsewhere the workspace says why it cannot tell, and the
    // status passes that on.
    Workspace* workspace() override { return m_workspace.get(); }
    // The desktop's own shortcut service where it has one for programs
    // (KDE Plasma's KGlobalAccel), else the desktop portal's shortcuts where
    // it offers them (Hyprland); sway has neither, and the status and the
    // panel then say how to bind `leafshade toggle` in its configuration.
    HotKeyService* hotKeyService() override { return m_hotKeys.get(); }
    // No tray of its own: the status-area item goes to a StatusNotifierItem
    // host on the session bus, which the status area watches for itself.
    void setDisplayLostHandler(std::function<void()> handler) override { m_displayLost = std::move(handler); }

private:
    WaylandBackend(EventLoop&, const DesktopEntryCatalog& applications, const ServiceChoice& services,
                   std::unique_ptr<WaylandConnection>);

    std::function<void()> m_displayLost;
    Lifetime m_lifetime;
    // Services after the connection they use, so they are destroyed first.
    std::unique_ptr<WaylandConnection> m_connection;
    std::unique_ptr<WaylandScreenService> m_screens;
    std::unique_ptr<WaylandOverlayHost> m_overlayHost;
    std::unique_ptr<ToplevelWorkspace> m_workspace;
    // What tells the workspace which window is in front (at most one of
    // them); after the workspace, so they are destroyed before it.
    std::unique_ptr<ForeignToplevelWatcher> m_foreignToplevels;
    std::unique_ptr<PlasmaWindowWatcher> m_plasmaWindows;
    Subscription m_applicationsObservation;
    std::unique_ptr<HotKeyService> m_hotKeys;
    // Last, so the loop stops calling in before anything else goes.
    Subscription m_connectionWatch;
};

} // namespace leafshade
