#pragma once

#include "Display/DisplayBackend.h"
#include "Wayland/WaylandConnection.h"
#include "Wayland/WaylandOverlayHost.h"
#include "Wayland/WaylandScreenService.h"

#include <memory>

namespace leafshade {

// The display back end of a Wayland compositor with the layer shell:
// Leafshade's own connection, its outputs and the overlay's layer surfaces.
class WaylandBackend final : public DisplayBackend {
public:
    // Null with a message in `error` when the compositor cannot be reached
    // or lacks an interface the overlay needs.
    static std::unique_ptr<WaylandBackend> open(EventLoop&, std::string& error);
    ~WaylandBackend() override;

    std::string_view name() const override { return "wayland-layer-shell"; }
    ScreenService& screens() override { return *m_screens; }
    OverlayHost& overlayHost() override { return *m_overlayHost; }
    // No workspace: Wayland gives clients no common way to learn which
    // application is in front (the status then says the excluded
    // applications are never in effect). No tray of its own either: the
    // status-area item goes to a StatusNotifierItem host on the session
    // bus, which the status area watches for itself.
    void setDisplayLostHandler(std::function<void()> handler) override { m_displayLost = std::move(handler); }

private:
    WaylandBackend(EventLoop&, std::unique_ptr<WaylandConnection>);

    std::function<void()> m_displayLost;
    std::shared_ptr<bool> m_isAlive = std::make_shared<bool>(true);
    // Services after the connection they use, so they are destroyed first.
    std::unique_ptr<WaylandConnection> m_connection;
    std::unique_ptr<WaylandScreenService> m_screens;
    std::unique_ptr<WaylandOverlayHost> m_overlayHost;
    // Last, so the loop stops calling in before anything else goes.
    Subscription m_connectionWatch;
};

} // namespace leafshade
