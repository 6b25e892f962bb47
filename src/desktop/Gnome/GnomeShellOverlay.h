#pragma once

#include "Gnome/GnomeShellDrawing.h"
#include "Platform/OverlayPlatform.h"
#include "Support/Signal.h"

#include <cstdint>
#include <memory>

namespace leafshade {

// The screens and overlay surfaces on GNOME: while Leafshade's extension
// draws the overlay, the shell's monitors and a layer of the shell's per
// monitor; otherwise those of the window system beside it (XWayland's
// monitors and windows). Each switch is reported as a change of both the
// screens and the availability, so the overlay is rebuilt at once on the
// other side: the old surfaces are closed before the new ones are made.
class GnomeShellOverlay final : public ScreenService, public OverlayHost {
public:
    GnomeShellOverlay(GnomeShellDrawing& drawing, ScreenService& windowScreens, OverlayHost& windowHost);
    ~GnomeShellOverlay() override;

    bool isDrawnByTheShell() const { return m_drawing.drawsOverlay(); }

    std::vector<Screen> screens() const override;
    Subscription onScreenParametersChange(std::function<void()> handler) override {
        return m_screensChanged.connect(std::move(handler));
    }

    OverlayAvailability availability() const override;
    Subscription onAvailabilityChange(std::function<void()> handler) override {
        return m_availabilityChanged.connect(std::move(handler));
    }
    std::unique_ptr<OverlayWindow> makeWindow(const Screen& screen, std::shared_ptr<const TileImage> tile,
                                              float intensity, double tileSize) override;

private:
    GnomeShellDrawing& m_drawing;
    ScreenService& m_windowScreens;
    OverlayHost& m_windowHost;
    uint32_t m_nextLayerId{1};
    Signal<> m_screensChanged;
    Signal<> m_availabilityChanged;
    Subscription m_drawingObservation;
    Subscription m_monitorsObservation;
    Subscription m_windowScreensObservation;
    Subscription m_windowHostObservation;
};

} // namespace leafshade
